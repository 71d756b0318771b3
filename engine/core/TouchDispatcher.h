#pragma once

#include <memory>
#include <vector>

#include "engine/base/RefPtr.h"
#include "engine/core/Touch.h"

namespace engine {

// Targeted handlers sorted by priority, lowest number first; among equal
// priorities the most recent registration goes first. A swallowing handler
// that claims a touch hides it from every later handler. Engine thread only.
class TouchDispatcher
{
public:
    // `owner` is kept alive while a touch is dispatched to it (may be null).
    void addTargetedDelegate(TouchDelegate* delegate, int priority, bool swallowsTouches, Ref* owner);
    void removeDelegate(TouchDelegate* delegate);
    void removeAllDelegates();
    bool hasDelegate(const TouchDelegate* delegate) const;
    int priorityOf(const TouchDelegate* delegate) const;

    // Locations in design units.
    void touchBegan(int id, Vec2 location);
    void touchMoved(int id, Vec2 location);
    void touchEnded(int id, Vec2 location);
    void touchCancelled(int id, Vec2 location);

private:
    struct Handler
    {
        TouchDelegate* delegate;
        Ref* owner;
        int priority;
        bool swallows;
        unsigned order;
        std::vector<int> claimed; // ids of the touches this handler claimed
        bool removed = false;
    };
    void finish(int id, Vec2 location, bool cancelled);
    Touch* findTouch(int id) const;
    std::vector<std::shared_ptr<Handler>> snapshot() const { return m_handlers; }

    std::vector<std::shared_ptr<Handler>> m_handlers;
    std::vector<RefPtr<Touch>> m_touches;
    unsigned m_nextOrder = 0;
};

} // namespace engine
