#include "WriteQueue.h"

#include "Schema.h"
#include "Transaction.h"

namespace anvilserver {

// The connection keeps SQLite's automatic checkpoint: it runs between two batches, when no transaction
// of ours is open, so the next batch can start the WAL over from its beginning and the file stays small.
// (A checkpoint beside a continuous stream of writes never sees the WAL fully copied back, and the WAL
// then grows without bound.)
WriteQueue::WriteQueue(const std::string& path) : m_db(path)
{
    // SQLite opens a file it may not write read-only, without a word; every request would then fail.
    if (m_db.readOnly())
        throw DatabaseError("cannot write the database " + path + " (the file is read-only)");
    migrateSchema(m_db);
    m_writer = std::thread([this] { writeBatches(); });
}

WriteQueue::~WriteQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_arrived.notify_one();
    m_writer.join();
}

void WriteQueue::run(const Work& work, const std::function<void()>& committed)
{
    Request request(work, committed);
    {
        std::lock_guard lock(m_mutex);
        m_queued.push_back(&request);
        if (m_queued.size() == 1)
            m_arrived.notify_one();
    }
    request.waitForBatch();
    if (request.error)
        std::rethrow_exception(request.error);
}

void WriteQueue::writeBatches()
{
    std::vector<Request*> batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_arrived.wait(lock, [this] { return m_stopping || !m_queued.empty(); });
        if (m_queued.empty())
            return;
        batch.swap(m_queued);
        lock.unlock();
        runBatch(batch);
        BatchWaiter::wakeAll(batch);
        batch.clear();
        lock.lock();
    }
}

bool WriteQueue::runOne(Request& request)
{
    m_db.query("SAVEPOINT request").run();
    try {
        (*request.work)(m_db);
        m_db.query("RELEASE request").run();
        return true;
    } catch (...) {
        request.error = std::current_exception();
    }
    // After an I/O error or a full disk SQLite may already have rolled back the whole transaction.
    if (!m_db.inTransaction())
        return false;
    m_db.query("ROLLBACK TO request").run();
    m_db.query("RELEASE request").run();
    return true;
}

void WriteQueue::runBatch(const std::vector<Request*>& batch)
{
    std::exception_ptr failure;
    try {
        Transaction transaction(m_db);
        for (Request* request : batch)
            if (!runOne(*request))
                throw DatabaseError("the shared transaction was rolled back after a storage error");
        transaction.commit();
    } catch (...) {
        failure = std::current_exception();
    }
    for (Request* request : batch) {
        if (failure && !request->error)
            request->error = failure; // nothing of this batch was kept: every request fails
        else if (!failure && !request->error && *request->committed)
            (*request->committed)();
    }
}

} // namespace anvilserver
