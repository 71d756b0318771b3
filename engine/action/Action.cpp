/*
 * Changes node properties over time and calls functions at set moments. FiniteTimeAction::step
 * turns elapsed time into a fraction t that ends at exactly 1 and passes it to update, where each
 * kind does its work. Sequence and Spawn call update on their children directly, so the children's
 * own clocks stand still; RepeatForever steps its inner action instead. startWithTarget has to
 * come before stepping, since it resets the clock and reads the node's starting values. stop
 * clears the target, and without one the property actions, Sequence and Spawn change nothing.
 */
#include "engine/action/Action.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Node.h"

namespace engine {

namespace {

// The pool takes over the creator's reference, so whoever keeps the action beyond the pool's next
// drain must hold a reference of their own.
template <class T> T* autoreleased(T* action)
{
    action->autorelease();
    return action;
}

float lerp(float from, float to, float t)
{
    return from + (to - from) * t;
}

// Sequence and Spawn dereference their children unchecked, so null entries have to be dropped
// before construction.
std::vector<FiniteTimeAction*> withoutNulls(std::initializer_list<FiniteTimeAction*> actions)
{
    std::vector<FiniteTimeAction*> kept;
    for (auto* action : actions)
        if (action)
            kept.push_back(action);
    return kept;
}

} // namespace

void Action::startWithTarget(Node* target)
{
    m_target = target;
}

void Action::stop()
{
    m_target = nullptr;
}

void FiniteTimeAction::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    m_elapsed = 0;
    m_done = false;
}

void FiniteTimeAction::step(float dt)
{
    if (m_done)
        return;
    m_elapsed += dt;
    // A zero duration completes on the first step and avoids dividing by zero. With duration 0.5
    // and steps of 0.2, t runs 0.4, 0.8, 1: the overshoot is clamped.
    float t = m_duration > 0 ? std::min(1.0f, m_elapsed / m_duration) : 1.0f;
    if (t >= 1.0f)
        m_done = true; // before update: a callback may stop or restart the action
    update(t);
}

DelayTime* DelayTime::create(float duration)
{
    return autoreleased(new DelayTime(duration));
}

// Sequence ------------------------------------------------------------------

static float totalDuration(const std::vector<FiniteTimeAction*>& actions)
{
    float sum = 0;
    for (auto* action : actions)
        sum += action->getDuration();
    return sum;
}

Sequence::Sequence(const std::vector<FiniteTimeAction*>& actions)
    : FiniteTimeAction(totalDuration(actions)), m_actions(actions.begin(), actions.end())
{
}

Sequence* Sequence::create(std::initializer_list<FiniteTimeAction*> actions)
{
    return createWithVector(withoutNulls(actions));
}

Sequence* Sequence::createWithVector(const std::vector<FiniteTimeAction*>& actions)
{
    std::vector<FiniteTimeAction*> kept;
    std::copy_if(actions.begin(), actions.end(), std::back_inserter(kept), [](auto* a) { return a; });
    return autoreleased(new Sequence(kept));
}

// Children are not started here but when their turn comes, so a MoveBy after a MoveTo reads the
// position the MoveTo left behind.
void Sequence::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    m_current = 0;
    m_currentStarted = false;
}

void Sequence::update(float t)
{
    // Walk the children by elapsed time, finishing each one (update(1)) before
    // the next starts, so a long frame completes several steps in order.
    float now = m_duration > 0 ? t * m_duration : 0;
    // Sum of the finished children's durations, which is when the current one begins. With
    // children of 0.2 and 0.3 and t = 0.5, now is 0.25: the first is finished and the second gets
    // 0.05 / 0.3, about 0.17.
    float start = 0;
    for (std::size_t i = 0; i < m_current; ++i)
        start += m_actions[i]->getDuration();
    // The target is tested again on each pass because a child's callback may stop the sequence,
    // and the later children must then not start.
    while (m_current < m_actions.size() && m_target) {
        FiniteTimeAction* action = m_actions[m_current].get();
        if (!m_currentStarted) {
            action->startWithTarget(m_target);
            m_currentStarted = true;
        }
        float duration = action->getDuration();
        // At t = 1 each remaining child finishes, even if rounding in the summed durations leaves
        // now slightly short of the end.
        bool finished = t >= 1.0f || now >= start + duration;
        if (!finished) {
            action->update(duration > 0 ? (now - start) / duration : 1.0f);
            return;
        }
        action->update(1.0f);
        start += duration;
        ++m_current;
        m_currentStarted = false;
    }
}

// Only the child in progress needs stopping: earlier ones have had their update(1), later ones
// were never started.
void Sequence::stop()
{
    if (m_current < m_actions.size() && m_currentStarted)
        m_actions[m_current]->stop();
    FiniteTimeAction::stop();
}

// Spawn ---------------------------------------------------------------------

static float longestDuration(const std::vector<FiniteTimeAction*>& actions)
{
    float longest = 0;
    for (auto* action : actions)
        longest = std::max(longest, action->getDuration());
    return longest;
}

Spawn::Spawn(const std::vector<FiniteTimeAction*>& actions)
    : FiniteTimeAction(longestDuration(actions)), m_actions(actions.begin(), actions.end())
{
}

Spawn* Spawn::create(std::initializer_list<FiniteTimeAction*> actions)
{
    return autoreleased(new Spawn(withoutNulls(actions)));
}

// Unlike in a Sequence, the children all read their starting values at the same moment.
void Spawn::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    m_finished.assign(m_actions.size(), false);
    for (auto& action : m_actions)
        action->startWithTarget(target);
}

void Spawn::update(float t)
{
    float now = t * m_duration;
    for (std::size_t i = 0; i < m_actions.size() && m_target; ++i) {
        if (m_finished[i])
            continue;
        float duration = m_actions[i]->getDuration();
        // Each child runs at its own pace within the longest duration. With children of 0.5 and 2
        // at t = 0.5, now is 1: the first gets 1 and is finished, the second gets 0.5.
        float local = duration > 0 ? std::min(1.0f, now / duration) : 1.0f;
        if (t >= 1.0f)
            local = 1.0f;
        // Marked before the update, so a callback that stops the spawn does not stop this child as
        // well. The mark also keeps a finished child from being updated again, so a CallFunc fires
        // once per run.
        if (local >= 1.0f)
            m_finished[i] = true;
        m_actions[i]->update(local);
    }
}

void Spawn::stop()
{
    for (std::size_t i = 0; i < m_actions.size(); ++i)
        if (!m_finished[i])
            m_actions[i]->stop();
    FiniteTimeAction::stop();
}

// RepeatForever ---------------------------------------------------------------

RepeatForever* RepeatForever::create(FiniteTimeAction* action)
{
    if (!requireNode(action, "RepeatForever::create"))
        return nullptr;
    return autoreleased(new RepeatForever(action));
}

void RepeatForever::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    m_inner->startWithTarget(target);
}

void RepeatForever::step(float dt)
{
    m_inner->step(dt);
    // Restarts at most once per step, and time past the inner action's end is not carried over.
    // The target is null here if a callback stopped the repeat during the step.
    if (m_inner->isDone() && m_target) {
        // A zero-length inner action would spin forever within one frame.
        m_inner->startWithTarget(m_target);
    }
}

void RepeatForever::stop()
{
    m_inner->stop();
    Action::stop();
}

// Property actions ----------------------------------------------------------

FadeTo* FadeTo::create(float duration, uint8_t opacity)
{
    return autoreleased(new FadeTo(duration, opacity));
}

void FadeTo::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    m_from = target->getOpacity();
}

void FadeTo::update(float t)
{
    // Adding 0.5 makes the cast round to nearest instead of down: halfway from 255 to 0 is 127.5,
    // which gives 128.
    if (m_target)
        m_target->setOpacity(static_cast<uint8_t>(lerp(m_from, m_to, t) + 0.5f));
}

FadeIn* FadeIn::create(float duration)
{
    return autoreleased(new FadeIn(duration, 255));
}

// Fades from 0 whatever the node's opacity is; the node itself changes only at the first update.
void FadeIn::startWithTarget(Node* target)
{
    FadeTo::startWithTarget(target);
    m_from = 0;
}

FadeOut* FadeOut::create(float duration)
{
    return autoreleased(new FadeOut(duration, 0));
}

MoveTo* MoveTo::create(float duration, Vec2 position)
{
    return autoreleased(new MoveTo(duration, position));
}

void MoveTo::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    m_from = target->getPosition();
}

void MoveTo::update(float t)
{
    if (m_target)
        m_target->setPosition(lerp(m_from.x, m_to.x, t), lerp(m_from.y, m_to.y, t));
}

MoveBy* MoveBy::create(float duration, Vec2 delta)
{
    return autoreleased(new MoveBy(duration, delta));
}

// The end point is worked out at each start, so under RepeatForever a delta of 10 leads from 0 to
// 10, then to 20.
void MoveBy::startWithTarget(Node* target)
{
    MoveTo::startWithTarget(target);
    m_to = m_from + m_delta;
}

RotateTo* RotateTo::create(float duration, float degrees)
{
    return autoreleased(new RotateTo(duration, degrees));
}

void RotateTo::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    // Turn the short way: the start is taken modulo a full turn, and the
    // angle to go is kept within half a turn either way.
    m_from = std::fmod(target->getRotation(), 360.0f);
    m_delta = m_to - m_from;
    // From 350 to 10 the difference is -340, which becomes +20: the node turns on through 360 and
    // ends at 370.
    if (m_delta > 180)
        m_delta -= 360;
    if (m_delta < -180)
        m_delta += 360;
}

void RotateTo::update(float t)
{
    if (m_target)
        m_target->setRotation(m_from + m_delta * t);
}

RotateBy* RotateBy::create(float duration, float deltaDegrees)
{
    return autoreleased(new RotateBy(duration, deltaDegrees));
}

// Skips RotateTo's start, which would shorten the turn: a delta of 720 stays two full turns.
// RotateTo::update then applies m_delta as it stands.
void RotateBy::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    m_from = target->getRotation();
    RotateTo::m_delta = m_by;
}

ScaleTo* ScaleTo::create(float duration, float scale)
{
    return create(duration, scale, scale);
}

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY)
{
    return autoreleased(new ScaleTo(duration, scaleX, scaleY));
}

void ScaleTo::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    m_fromX = target->getScaleX();
    m_fromY = target->getScaleY();
}

void ScaleTo::update(float t)
{
    if (m_target)
        m_target->setScale(lerp(m_fromX, m_toX, t), lerp(m_fromY, m_toY, t));
}

ScaleBy* ScaleBy::create(float duration, float factor)
{
    return create(duration, factor, factor);
}

ScaleBy* ScaleBy::create(float duration, float factorX, float factorY)
{
    return autoreleased(new ScaleBy(duration, factorX, factorY));
}

// The factor applies to the scale found at each start, so repeats compound: a factor of 2 leads
// from 1 to 2, then to 4.
void ScaleBy::startWithTarget(Node* target)
{
    ScaleTo::startWithTarget(target);
    m_toX = m_fromX * m_byX;
    m_toY = m_fromY * m_byY;
}

// Calls ---------------------------------------------------------------------

CallFunc* CallFunc::create(std::function<void()> function)
{
    return autoreleased(new CallFunc(std::move(function)));
}

// Intermediate fractions are ignored, so the call comes only on completion; an empty function is
// skipped.
void CallFunc::update(float t)
{
    if (t >= 1.0f && m_function)
        m_function();
}

CallFuncN* CallFuncN::create(std::function<void(Node*)> function)
{
    return autoreleased(new CallFuncN(std::move(function)));
}

void CallFuncN::update(float t)
{
    if (t >= 1.0f && m_function)
        m_function(m_target);
}

} // namespace engine
