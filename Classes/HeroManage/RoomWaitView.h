#pragma once

#include "BaseLayer.h"

#include "engine/action/Action.h"
#include "engine/base/RefPtr.h"
#include "engine/scene/Label.h"

// What the player sees while the host looks for players: a box over the
// loading overlay saying so, with the seconds waited and a close button that
// cancels (the back key too). When the wait runs out the box says that nobody
// was found, until the player closes it. It only reports: the main screen's
// handlers ask the host to leave and remove it.
class RoomWaitView : public BaseLayer
{
public:
    static constexpr int kCloseTag = 100;
    // Served before the loading overlay, which swallows every touch.
    static constexpr int kTouchPriority = -229;

    // `seconds`: how long the wait may last.
    static RoomWaitView* create(float seconds);

    // `cancelled`: the player closed the box (while waiting, or after the
    // time-out); `timedOut`: the wait ran out, the box now says so.
    template <class T>
    void SetCallbacks(T* target, void (T::*cancelled)(engine::Node*), void (T::*timedOut)(engine::Node*))
    {
        m_pCancelCallback = engine::CallFuncN::create(target, cancelled);
        m_pTimeoutCallback = engine::CallFuncN::create(target, timedOut);
    }

    bool hasTimedOut() const { return m_fLeft <= 0; }

    void onEnter() override;
    void update(float dt) override;
    // The main screen passes its back key on while the box is shown.
    void keyBackClicked() override;
    // Modal: nothing below it takes a touch.
    bool onTouchBegan(engine::Touch* touch) override;
    void ButtonCallback(engine::Ref* sender);
    const char* typeName() const override { return "RoomWaitView"; }

private:
    explicit RoomWaitView(float seconds);
    void showWaiting();

    float m_fSeconds;
    float m_fLeft;
    engine::Label* m_pText = nullptr;
    engine::RefPtr<engine::CallFuncN> m_pCancelCallback;
    engine::RefPtr<engine::CallFuncN> m_pTimeoutCallback;
};
