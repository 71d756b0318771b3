#pragma once

#include <cstdint>

#include "BaseLayer.h"

#include "engine/action/Action.h"
#include "engine/base/RefPtr.h"

// The rankings popup. So far it is the frame the main screen opens: it knows
// the tab it was opened on and reports its end through the close handler,
// from its close button or the back key. The leaderboards, the notice text
// and their request arrive with the rankings screen itself.
class RankingView : public BaseLayer
{
public:
    static constexpr int kCloseTag = 100;

    static RankingView* create();
    // Takes touches. (The main screen it is given is for the leaderboards to come.)
    bool initWithLayer(engine::Node* layer);
    // Replaces the close handler; it receives the popup as its node.
    template <class T> void SetCloseCallback(T* target, void (T::*selector)(engine::Node*))
    {
        m_pCloseCallback = target && selector ? engine::CallFuncN::create(target, selector) : nullptr;
    }

    void onEnter() override;
    void onExit() override;
    void ButtonCallback(engine::Ref* sender);
    void keyBackClicked() override;
    // The popup is modal: nothing below it takes a touch.
    bool onTouchBegan(engine::Touch* touch) override;
    const char* typeName() const override { return "RankingView"; }

    // The tab shown: 0 power, 2 notice, 3 stage, 4 multi.
    int32_t m_nTab = 0;

private:
    RankingView();
    void CreateListBack();
    void CreateCloseButton();
    void runCloseCallback();

    engine::Vec2 m_ptCenter;
    engine::RefPtr<engine::CallFuncN> m_pCloseCallback;
};
