#include "WriteQueue.h"

#include "Transaction.h"

namespace anvilserver {

// The connection keeps SQLite's automatic checkpoint: it runs between two batches, when no transaction
// of ours is open, so the next batch can start the WAL over from its beginning and the file stays small.
// (A checkpoint beside a continuous stream of writes never sees the WAL fully copied back, and the WAL
// then grows without bound.)
WriteQueue::WriteQueue(const std::string& path) : m_db(path)
{
}

void WriteQueue::run(const Work& work)
{
    Waiter me(work);
    std::unique_lock lock(m_mutex);
    m_waiting.push_back(&me);
    me.wake.wait(lock, [&] { return me.done || m_waiting.front() == &me; });
    if (!me.done) {
        // First in line: run everyone who is waiting now, this request included.
        std::vector<Waiter*> batch(m_waiting.begin(), m_waiting.end());
        lock.unlock();
        runBatch(batch);
        lock.lock();
        // Notified under the lock: a waiter's condition variable lives on its own stack, and the waiter
        // cannot return and free it before the lock is released.
        for (Waiter* waiter : batch) {
            m_waiting.pop_front();
            waiter->done = true;
            waiter->wake.notify_one();
        }
        if (!m_waiting.empty())
            m_waiting.front()->wake.notify_one();
    }
    lock.unlock();
    if (me.error)
        std::rethrow_exception(me.error);
}

bool WriteQueue::runOne(Waiter& waiter)
{
    m_db.query("SAVEPOINT request").run();
    try {
        (*waiter.work)(m_db);
        m_db.query("RELEASE request").run();
        return true;
    } catch (...) {
        waiter.error = std::current_exception();
    }
    // After an I/O error or a full disk SQLite may already have rolled back the whole transaction.
    if (!m_db.inTransaction())
        return false;
    m_db.query("ROLLBACK TO request").run();
    m_db.query("RELEASE request").run();
    return true;
}

void WriteQueue::runBatch(const std::vector<Waiter*>& batch)
{
    std::exception_ptr failure;
    try {
        Transaction transaction(m_db);
        for (Waiter* waiter : batch)
            if (!runOne(*waiter))
                throw DatabaseError("the shared transaction was rolled back after a storage error");
        transaction.commit();
        return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing of this batch was kept: every request in it fails, with its own error if it had one.
    for (Waiter* waiter : batch)
        if (!waiter->error)
            waiter->error = failure;
}

} // namespace anvilserver
