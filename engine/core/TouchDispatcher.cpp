/*
 * Routes each touch to the handlers that claimed it when it began. touchBegan offers the touch
 * down the sorted list and records its id in each claimant; moves and the end then reach only
 * handlers holding that id. Loops walk a snapshot, so handlers may register or remove delegates
 * during a call. A removed handler loses its delegate pointer, so the removed flag must be tested
 * before each use.
 */
#include "engine/core/TouchDispatcher.h"

#include <algorithm>

namespace engine {

void TouchDispatcher::addTargetedDelegate(TouchDelegate* delegate, int priority, bool swallowsTouches,
                                          Ref* owner)
{
    if (!delegate || hasDelegate(delegate))
        return;
    m_handlers.push_back(
        std::make_shared<Handler>(Handler{delegate, owner, priority, swallowsTouches, m_nextOrder++, {}}));
    // Registering A at 0, B at -1 and C at 0 gives the order B, C, A.
    std::stable_sort(m_handlers.begin(), m_handlers.end(), [](const auto& a, const auto& b) {
        return a->priority != b->priority ? a->priority < b->priority : a->order > b->order;
    });
}

void TouchDispatcher::removeDelegate(TouchDelegate* delegate)
{
    auto it = std::find_if(m_handlers.begin(), m_handlers.end(),
                           [delegate](const auto& h) { return h->delegate == delegate; });
    if (it == m_handlers.end())
        return;
    // A dispatch in progress may still hold the handler in its snapshot.
    (*it)->removed = true;
    (*it)->delegate = nullptr;
    m_handlers.erase(it);
}

void TouchDispatcher::removeAllDelegates()
{
    for (const auto& h : m_handlers) {
        h->removed = true;
        h->delegate = nullptr;
    }
    m_handlers.clear();
}

bool TouchDispatcher::hasDelegate(const TouchDelegate* delegate) const
{
    return std::any_of(m_handlers.begin(), m_handlers.end(),
                       [delegate](const auto& h) { return h->delegate == delegate; });
}

// An unregistered delegate also yields 0, so use hasDelegate where that differs from priority 0.
int TouchDispatcher::priorityOf(const TouchDelegate* delegate) const
{
    for (const auto& h : m_handlers)
        if (h->delegate == delegate)
            return h->priority;
    return 0;
}

Touch* TouchDispatcher::findTouch(int id) const
{
    for (const auto& touch : m_touches)
        if (touch->getID() == id)
            return touch.get();
    return nullptr;
}

void TouchDispatcher::touchBegan(int id, Vec2 location)
{
    // Cancelling first clears old claims on the id and keeps it unique in m_touches.
    if (findTouch(id))
        finish(id, location, true); // a stale touch with the same id
    auto* touch = new Touch(id, location);
    RefPtr<Touch> keep(touch);
    // Gives up the reference from creation; keep and m_touches now hold the touch.
    touch->release();
    m_touches.push_back(keep);

    for (const auto& h : snapshot()) {
        if (h->removed)
            continue;
        RefPtr<Ref> owner(h->owner);
        bool claimed = h->delegate->onTouchBegan(touch);
        // A handler that removed itself during the call gets no claim recorded, but its answer
        // still swallows the touch below.
        if (claimed && !h->removed)
            h->claimed.push_back(id);
        if (claimed && h->swallows)
            break;
    }
}

void TouchDispatcher::touchMoved(int id, Vec2 location)
{
    Touch* touch = findTouch(id);
    if (!touch)
        return;
    RefPtr<Touch> keep(touch);
    // Done even when nobody claimed the touch, so its locations stay current.
    touch->moveTo(location);
    for (const auto& h : snapshot()) {
        if (h->removed || std::find(h->claimed.begin(), h->claimed.end(), id) == h->claimed.end())
            continue;
        RefPtr<Ref> owner(h->owner);
        h->delegate->onTouchMoved(touch);
        // Claimants earlier in the order have already had the move; handlers after a swallowing
        // one were not offered the touch.
        if (h->swallows)
            break;
    }
}

void TouchDispatcher::touchEnded(int id, Vec2 location)
{
    finish(id, location, false);
}

void TouchDispatcher::touchCancelled(int id, Vec2 location)
{
    finish(id, location, true);
}

void TouchDispatcher::finish(int id, Vec2 location, bool cancelled)
{
    Touch* touch = findTouch(id);
    if (!touch)
        return;
    RefPtr<Touch> keep(touch);
    touch->moveTo(location);
    // Taken off the list before the handlers run, so they no longer find the touch under its id;
    // keep holds it until they are done.
    m_touches.erase(std::find(m_touches.begin(), m_touches.end(), keep));
    for (const auto& h : snapshot()) {
        auto claim = std::find(h->claimed.begin(), h->claimed.end(), id);
        if (h->removed || claim == h->claimed.end())
            continue;
        // The claim goes before the callback, which may change the claimed list and make this
        // iterator invalid.
        h->claimed.erase(claim);
        RefPtr<Ref> owner(h->owner);
        if (cancelled)
            h->delegate->onTouchCancelled(touch);
        else
            h->delegate->onTouchEnded(touch);
        if (h->swallows)
            break;
    }
}

} // namespace engine
