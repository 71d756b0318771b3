#include "engine/base/EngineThread.h"

#include <mutex>
#include <vector>

namespace engine {

namespace {

struct TaskQueue
{
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
};

TaskQueue& queue()
{
    // Never destroyed: host threads (the JVM's) may still post while the
    // process exits, after static destructors have run.
    static TaskQueue* const instance = new TaskQueue;
    return *instance;
}

} // namespace

void runOnEngineThread(std::function<void()> task)
{
    if (!task)
        return;
    std::lock_guard lock(queue().mutex);
    queue().tasks.push_back(std::move(task));
}

int drainEngineThreadTasks()
{
    std::vector<std::function<void()>> pending;
    {
        std::lock_guard lock(queue().mutex);
        pending.swap(queue().tasks);
    }
    for (auto& task : pending)
        task();
    return static_cast<int>(pending.size());
}

int queuedEngineThreadTasks()
{
    std::lock_guard lock(queue().mutex);
    return static_cast<int>(queue().tasks.size());
}

} // namespace engine
