#pragma once

#include <string>

#include "BaseLayer.h"
#include "PopupCallback.h"

#include "engine/platform/HttpClient.h"
#include "engine/scene/EditBox.h"

// The settings popup: music, sound effects, vibration and push switches, the
// game version, the support address and the player's id, and the coupon box
// that redeems codes with the game server (rewards arrive in the mailbox).
// It reports its end through the close handler and never removes itself.
class SettingView : public BaseLayer, public engine::EditBoxDelegate
{
public:
    static constexpr int kCloseTag = 100;
    static constexpr int kMusicTag = 201;
    static constexpr int kEffectsTag = 202;
    static constexpr int kVibrationTag = 203;
    static constexpr int kPushTag = 204;
    static constexpr int kCouponTag = 301;
    static constexpr int kCouponFieldTag = 302;
    static constexpr int kMessageBoxTag = 43123;
    static constexpr int kMessageBoxZOrder = 20;
    // Coupon codes, in bytes.
    static constexpr size_t kCouponMinBytes = 12;
    static constexpr size_t kCouponMaxBytes = 20;
    static constexpr const char* kVersion = "1.0.1";

    static SettingView* create();
    // Takes touches. The parent is the screen that opened it, which removes it when asked.
    bool initWithLayer(engine::Node* parent);
    template <class T> void SetCloseCallback(T* target, void (T::*selector)(engine::Node*))
    {
        m_closeCallback.set(target, selector);
    }

    void onEnter() override;
    void onExit() override;
    void keyBackClicked() override;
    bool onTouchBegan(engine::Touch* touch) override;
    const char* typeName() const override { return "SettingView"; }

    // The switches and the coupon field (tags 201–204, 302).
    void SettingCallback(engine::Ref* sender);
    // The coupon and close buttons (tags 301, 100).
    void ButtonCallback(engine::Ref* sender);
    // Checks the entered code and asks before it is used.
    void checkCoupon();

    void RequestPushBlock(bool enabled);
    void OnMovChangePushCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void RequestUseCoupon();
    void OnMovUseCouponCompleted(engine::HttpClient* client, engine::HttpResponse* response);

    void reserveMessageBox(const std::string& text);
    void scheduledMessageBox(float dt);
    // Handlers of the message boxes: OK or Cancel closes, OK on the question uses the coupon.
    void OnMessageBoxClose(engine::Node* node);
    void OnCouponConfirmed(engine::Node* node);

    void editBoxEditingDidBegin(engine::EditBox* editBox) override;

    engine::EditBox* getCouponBox() const { return m_pCouponBox; }

private:
    SettingView();
    void createSwitches();
    void createCouponBox();
    void createLabels();
    void openMessageBox(const std::string& text, bool withQuestion);

    PopupCallback m_closeCallback;
    engine::EditBox* m_pCouponBox = nullptr;
    engine::Vec2 m_ptCenter;
    std::string m_strMessage;
    bool m_bPushPending = false;
    bool m_bCouponPending = false;
};
