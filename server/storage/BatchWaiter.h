#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace anvilserver {

// A caller waiting for the batch its request went into (SQLite's writer, PostgreSQL's player batches).
// Waking a thread costs the waker a few microseconds and a batch holds dozens: the batch's runner wakes only
// the first caller, and every woken caller wakes two more before it returns (a binary tree over the batch),
// so the runner can start the next batch at once and the last caller waits only a few wake-ups longer.
// (A condition variable rather than a semaphore: libstdc++'s semaphore yields the processor in a loop before
// it sleeps, which dozens of waiting callers turn into a tenth of a server's time.)
class BatchWaiter
{
public:
    // Returns once the batch is over, after waking the two this caller was given.
    void waitForBatch()
    {
        {
            std::unique_lock lock(m_mutex);
            m_woken.wait(lock, [this] { return m_finished; });
        }
        // The two are still waiting, so still there; once woken they may return at any moment.
        for (BatchWaiter* next : m_wakes)
            if (next)
                next->wake();
    }

    // From here the waiters are their callers' again: a woken one may return and be gone.
    template <typename Waiter> static void wakeAll(const std::vector<Waiter*>& batch)
    {
        if (batch.empty())
            return;
        for (std::size_t i = 0; i < batch.size(); ++i)
            for (std::size_t child = 0; child < 2; ++child)
                if (std::size_t at = 2 * i + 1 + child; at < batch.size())
                    batch[i]->m_wakes[child] = batch[at];
        batch.front()->wake();
    }

private:
    // Notified under the lock: the waiter cannot return (and take the condition variable with it) before
    // the lock is given back.
    void wake()
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_woken.notify_one();
    }

    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_finished = false;
    BatchWaiter* m_wakes[2] = {nullptr, nullptr};
};

} // namespace anvilserver
