#pragma once

#include "engine/action/Action.h"
#include "engine/base/RefPtr.h"

// A handler a popup reports to: its owner's member, called with the popup as
// the node. Setting one replaces the earlier handler; a null target or
// selector leaves none.
class PopupCallback
{
public:
    template <class T> void set(T* target, void (T::*selector)(engine::Node*))
    {
        m_action = target && selector ? engine::CallFuncN::create(target, selector) : nullptr;
    }

    explicit operator bool() const { return m_action != nullptr; }

    // Calls the handler, if any. The popup and the handler stay alive while it
    // runs, because a close handler removes the popup.
    void run(engine::Node* popup) const
    {
        if (!m_action)
            return;
        engine::RefPtr<engine::Node> keepPopup(popup);
        engine::RefPtr<engine::CallFuncN> keepAction(m_action);
        keepAction->startWithTarget(popup);
        keepAction->step(0);
        keepAction->stop();
    }

private:
    engine::RefPtr<engine::CallFuncN> m_action;
};
