#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/base/RefPtr.h"
#include "engine/core/Selector.h"

namespace engine {

inline constexpr unsigned kRepeatForever = std::numeric_limits<unsigned>::max();

// Per-frame updates and timed selectors. Engine thread only.
// A selector runs every `interval` seconds (0: every frame) after `delay`,
// `repeat` + 1 times in all (kRepeatForever: until unscheduled). Scheduling a
// selector that is already pending leaves the pending one as it is. A
// scheduled target is retained until its last selector is gone.
class Scheduler
{
public:
    using Callback = std::function<void(float dt)>;

    void schedule(const SelectorKey& key, Ref* target, Callback callback, float interval, unsigned repeat,
                  float delay, bool paused);
    void unschedule(const SelectorKey& key);
    bool isScheduled(const SelectorKey& key) const;

    // The target's `update(dt)`, once per frame, lowest priority first.
    void scheduleUpdate(Ref* target, Callback callback, int priority, bool paused);
    void unscheduleUpdate(const Ref* target);

    void unscheduleAllForTarget(const Ref* target);
    void unscheduleAll();

    void pauseTarget(const Ref* target);
    void resumeTarget(const Ref* target);
    bool isTargetPaused(const Ref* target) const;

    void update(float dt);

private:
    struct Timer
    {
        SelectorKey key;
        RefPtr<Ref> target;
        Callback callback;
        float interval = 0;
        float delay = 0;
        float elapsed = 0;
        unsigned repeat = 0;
        unsigned runs = 0;
        bool paused = false;
        bool alive = true;
        bool isUpdate = false;
        int priority = 0;
    };

    std::shared_ptr<Timer> find(const SelectorKey& key) const;
    void runTimer(Timer& timer, float dt);
    void sweep();

    std::vector<std::shared_ptr<Timer>> m_timers;
};

} // namespace engine
