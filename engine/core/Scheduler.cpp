/*
 * Runs per-frame updates and timed selectors from one list of shared timers. Unscheduling only
 * clears a timer's alive flag; sweep removes dead timers at the end of update or in unscheduleAll.
 * Callbacks can therefore change the schedule freely while update walks its own snapshot.
 */
#include "engine/core/Scheduler.h"

#include <algorithm>

namespace engine {

std::shared_ptr<Scheduler::Timer> Scheduler::find(const SelectorKey& key) const
{
    // Dead timers are passed over, so a selector unscheduled during a pass can be scheduled again
    // before the sweep. Update timers are matched by target instead.
    for (const auto& timer : m_timers)
        if (timer->alive && !timer->isUpdate && timer->key == key)
            return timer;
    return nullptr;
}

void Scheduler::schedule(const SelectorKey& key, Ref* target, Callback callback, float interval,
                         unsigned repeat, float delay, bool paused)
{
    if (!target || !callback || find(key))
        return;
    auto timer = std::make_shared<Timer>();
    timer->key = key;
    timer->target = target;
    timer->callback = std::move(callback);
    timer->interval = std::max(0.0f, interval);
    timer->delay = std::max(0.0f, delay);
    timer->repeat = repeat;
    timer->paused = paused;
    m_timers.push_back(std::move(timer));
}

void Scheduler::unschedule(const SelectorKey& key)
{
    if (auto timer = find(key))
        timer->alive = false;
}

bool Scheduler::isScheduled(const SelectorKey& key) const
{
    return find(key) != nullptr;
}

void Scheduler::scheduleUpdate(Ref* target, Callback callback, int priority, bool paused)
{
    if (!target || !callback)
        return;
    // A target has at most one live update; a second request is dropped, along with its priority.
    for (const auto& timer : m_timers)
        if (timer->alive && timer->isUpdate && timer->target.get() == target)
            return;
    auto timer = std::make_shared<Timer>();
    timer->key.target = target;
    timer->target = target;
    timer->callback = std::move(callback);
    timer->repeat = kRepeatForever;
    timer->paused = paused;
    timer->isUpdate = true;
    timer->priority = priority;
    m_timers.push_back(std::move(timer));
}

void Scheduler::unscheduleUpdate(const Ref* target)
{
    for (const auto& timer : m_timers)
        if (timer->isUpdate && timer->target.get() == target)
            timer->alive = false;
}

void Scheduler::unscheduleAllForTarget(const Ref* target)
{
    for (const auto& timer : m_timers)
        if (timer->target.get() == target)
            timer->alive = false;
}

void Scheduler::unscheduleAll()
{
    for (const auto& timer : m_timers)
        timer->alive = false;
    // Sweeping is possible even from a callback, because update's snapshot keeps its own share of
    // each timer.
    sweep();
}

void Scheduler::pauseTarget(const Ref* target)
{
    // Only timers that exist now are marked; one scheduled later follows its own paused argument.
    for (const auto& timer : m_timers)
        if (timer->target.get() == target)
            timer->paused = true;
}

void Scheduler::resumeTarget(const Ref* target)
{
    for (const auto& timer : m_timers)
        if (timer->target.get() == target)
            timer->paused = false;
}

bool Scheduler::isTargetPaused(const Ref* target) const
{
    // The first live timer speaks for the target, and a target with none counts as not paused.
    for (const auto& timer : m_timers)
        if (timer->alive && timer->target.get() == target)
            return timer->paused;
    return false;
}

void Scheduler::runTimer(Timer& timer, float dt)
{
    if (timer.isUpdate) {
        timer.callback(dt);
        return;
    }
    timer.elapsed += dt;
    // The delay replaces the interval for the first run only. Delay 3, interval 1 and repeat 2 run
    // at about 3, 4 and 5 s, and the third run ends the timer because 3 > 2.
    float due = timer.runs == 0 && timer.delay > 0 ? timer.delay : timer.interval;
    if (timer.elapsed < due)
        return;
    // The callback gets all the time since the last run, and counting restarts from zero. With
    // interval 0.3 and steps of 0.25, it runs on every second step and receives 0.5.
    float elapsed = timer.elapsed;
    timer.elapsed = 0;
    ++timer.runs;
    if (timer.repeat != kRepeatForever && timer.runs > timer.repeat)
        timer.alive = false; // before the call, so the callback may schedule it again
    timer.callback(elapsed);
}

void Scheduler::update(float dt)
{
    // Work on a snapshot: callbacks may schedule or unschedule anything. Timers
    // added during this pass first run in the next frame.
    std::vector<std::shared_ptr<Timer>> snapshot = m_timers;
    // Updates come before selectors, ordered by priority. The stable sort keeps registration order
    // for equal priorities and among selectors.
    std::stable_sort(snapshot.begin(), snapshot.end(), [](const auto& a, const auto& b) {
        if (a->isUpdate != b->isUpdate)
            return a->isUpdate;
        return a->isUpdate && a->priority < b->priority;
    });
    for (const auto& timer : snapshot) {
        // Checked just before each call, so a timer stopped or paused by an earlier callback is
        // skipped in this same pass. A paused timer gathers no elapsed time.
        if (!timer->alive || timer->paused)
            continue;
        RefPtr<Ref> keepAlive = timer->target;
        runTimer(*timer, dt);
    }
    // The snapshot still shares the swept timers, so their targets are let go when it is destroyed
    // on return, with m_timers already settled.
    sweep();
}

void Scheduler::sweep()
{
    // Dropping a timer may release the last reference to its target, whose
    // destructor may unschedule more; erase first, then let the refs go.
    std::vector<std::shared_ptr<Timer>> dead;
    // Survivors keep their order, which update relies on for ties.
    auto it = std::stable_partition(m_timers.begin(), m_timers.end(), [](const auto& t) { return t->alive; });
    dead.assign(std::make_move_iterator(it), std::make_move_iterator(m_timers.end()));
    m_timers.erase(it, m_timers.end());
}

} // namespace engine
