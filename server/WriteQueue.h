#pragma once

#include "Database.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace anvilserver {

// Every write goes through one connection, and the requests that are waiting for it at the same moment
// share one transaction (group commit). Each request runs in its own savepoint, so a refusal or an error
// undoes that request alone, and each returns only once the shared transaction has committed. SQLite
// lets one writer in at a time anyway; sharing the commit spreads its cost (the WAL append) over the
// batch, and a single writing connection keeps its page cache valid from one transaction to the next.
class WriteQueue
{
public:
    using Work = std::function<void(Database&)>;

    explicit WriteQueue(const std::string& path);

    // Runs `work` inside a write transaction. Rethrows what `work` threw (none of its writes are kept
    // then); throws DatabaseError when the transaction could not be committed.
    void run(const Work& work);

    // The writing connection, for the schema migration before the server starts.
    Database& database() { return m_db; }

private:
    struct Waiter
    {
        explicit Waiter(const Work& w) : work(&w) {}
        const Work* work;
        std::exception_ptr error;
        bool done = false;
        std::condition_variable wake;
    };

    void runBatch(const std::vector<Waiter*>& batch);
    bool runOne(Waiter& waiter); // false when SQLite gave up the whole transaction

    Database m_db;
    std::mutex m_mutex;
    std::deque<Waiter*> m_waiting; // the front one runs the batch; the others wait for it
};

} // namespace anvilserver
