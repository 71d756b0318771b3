#pragma once

#include "BaseLayer.h"

#include "engine/action/Action.h"
#include "engine/base/RefPtr.h"
#include "engine/scene/Menu.h"

// The multiplayer mode menu: the rules of the game, the two paid boosters to
// choose from for the next game, and the three ways into a room (a quick game,
// friends, the inbox of invitations). It only reports: the main screen's
// handlers remove it and ask the host for a room.
class MultiplayModeView : public BaseLayer
{
public:
    static constexpr int kCloseTag = 100;
    static constexpr int kQuickTag = 101;
    static constexpr int kCreateTag = 102;
    static constexpr int kInboxTag = 103;
    static constexpr int kItem2Tag = 34100;
    static constexpr int kItem1Tag = 34101;

    static MultiplayModeView* create();
    // Keeps the main screen and takes touches.
    bool initWithLayer(engine::Node* layer);

    // Each handler receives the popup as its node.
    template <class T> void SetCloseCallback(T* target, void (T::*selector)(engine::Node*))
    {
        m_pCloseCallback = handler(target, selector);
    }
    template <class T> void SetQuickCallback(T* target, void (T::*selector)(engine::Node*))
    {
        m_pQuickCallback = handler(target, selector);
    }
    template <class T> void SetCreateCallback(T* target, void (T::*selector)(engine::Node*))
    {
        m_pCreateCallback = handler(target, selector);
    }
    template <class T> void SetInboxCallback(T* target, void (T::*selector)(engine::Node*))
    {
        m_pInboxCallback = handler(target, selector);
    }

    void onEnter() override;
    void onExit() override;
    void keyBackClicked() override;
    // The popup is modal: nothing below it takes a touch.
    bool onTouchBegan(engine::Touch* touch) override;
    // Every button and check box, told apart by the sender's tag.
    void ButtonCallback(engine::Ref* sender);
    const char* typeName() const override { return "MultiplayModeView"; }

    engine::Node* m_pHeroLayer = nullptr;
    engine::Vec2 m_ptCenter;
    engine::MenuItemToggle* m_pItem2Toggle = nullptr;
    engine::MenuItemToggle* m_pItem1Toggle = nullptr;
    int m_nSelectedItem = 0;

private:
    MultiplayModeView();
    template <class T> static engine::CallFuncN* handler(T* target, void (T::*selector)(engine::Node*))
    {
        return target && selector ? engine::CallFuncN::create(target, selector) : nullptr;
    }
    void createRulesPanel();
    void createButtons();
    engine::MenuItemToggle* createCheckBox(int item);
    // Ticks `item` (1 or 2) when it is not chosen yet and the player can pay for it; clears the choice
    // otherwise.
    void chooseBooster(int item);
    void showChoice();

    engine::RefPtr<engine::CallFuncN> m_pCloseCallback;
    engine::RefPtr<engine::CallFuncN> m_pQuickCallback;
    engine::RefPtr<engine::CallFuncN> m_pCreateCallback;
    engine::RefPtr<engine::CallFuncN> m_pInboxCallback;
};
