#pragma once

#include "engine/scene/Layer.h"
#include "engine/scene/Menu.h"

// The title screen: the terms of service while they still have to be
// accepted, the login, and then the start button that leads to the main
// screen. A failed login or a required update is reported here; the player
// can then only end the game or go to the store.
class TitleLayer : public engine::Layer
{
public:
    static constexpr int kMenuTag = 1100;
    static constexpr int kStartTag = 1022;
    static constexpr int kPromotionTag = 1031;
    static constexpr int kTermsAcceptTag = 1601;
    static constexpr int kPrivacyTag = 1602;
    static constexpr int kTermsTag = 1603;
    static constexpr int kTermsTextTag = 1604;

    // m_nState: terms shown or idle, waiting for the Mojise check, logging in.
    static constexpr int kStateIdle = 0;
    static constexpr int kStateWaitMojise = 7;
    static constexpr int kStateLogin = 9;
    static constexpr float kMojiseWaitSeconds = 5.0f;

    static TitleLayer* create();

    void onEnter() override;
    void onExit() override;
    void update(float dt) override;
    // A touch on the screen itself does nothing, but nothing below sees it.
    bool onTouchBegan(engine::Touch* touch) override;
    void keyBackClicked() override;

    // true: the start button (hidden until the login is known) and the
    // promotion button, then straight on when the game was opened from a
    // multiplayer invitation. false does nothing.
    void PressAnyKey(bool show);
    // PressAnyKey(show), 0.3 s later.
    void reservePressAnyKey(bool show);
    void scheduledPressAnyKey(float dt);
    void createTerms();
    void MenuCallback(engine::Ref* sender);
    void MoveToMainMenu();
    void ExitDialogBox(const char* text);
    void UpdateDialogBox(const char* text);
    void OnExitDialogBoxOkButton(engine::Node* node);
    void OnUpdateDialogBoxOkButton(engine::Node* node);

    const char* typeName() const override { return "TitleLayer"; }

private:
    // This visit's login has finished and the game may go on.
    bool loginSucceeded() const;
    TitleLayer();
    engine::Menu* menu();
    engine::Node* startButton() const;
    // A login the screen waits for: the start button stays hidden until it ends.
    void startWaitedLogin();
    void acceptTerms();
    void showMessage(const char* text, void (TitleLayer::*okHandler)(engine::Node*));
    void addBackground();
    void addRatingBadge();

    engine::Menu* m_pMenu = nullptr; // a child of this layer once created
    int m_nClientType = 0;
    int m_nState = kStateIdle;
    float m_fMojiseWait = kMojiseWaitSeconds;
    bool m_bWaitLogin = false;
    bool m_bPressAnyKeyArg = false;
};
