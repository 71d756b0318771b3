#pragma once

#include "BatchWaiter.h"
#include "Database.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace anvilserver {

// Every write goes through one connection on one thread, and the requests that are waiting for it at the
// same moment share one transaction (group commit). Each request runs in its own savepoint, so a refusal
// or an error undoes that request alone, and each returns only once the shared transaction has committed.
// SQLite lets one writer in at a time anyway; sharing the commit spreads its cost (the WAL append) over
// the batch, and a single writing connection keeps its page cache valid from one transaction to the next.
class WriteQueue
{
public:
    using Work = std::function<void(Database&)>;

    // Migrates the schema (see Schema.h) before the writer starts.
    explicit WriteQueue(const std::string& path);
    ~WriteQueue(); // after the last run() has returned
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // Runs `work` inside a write transaction. Rethrows what `work` threw (none of its writes are kept
    // then); throws DatabaseError when the transaction could not be committed. `committed`, when given, runs
    // on the writer's thread once the work's writes are committed, in the order the writes were made.
    void run(const Work& work, const std::function<void()>& committed = {});

private:
    struct Request : BatchWaiter // woken once the request's batch committed or failed
    {
        Request(const Work& w, const std::function<void()>& c) : work(&w), committed(&c) {}
        const Work* work;
        const std::function<void()>* committed;
        std::exception_ptr error;
    };

    void writeBatches();
    void runBatch(const std::vector<Request*>& batch);
    bool runOne(Request& request); // false when SQLite gave up the whole transaction

    Database m_db;
    std::mutex m_mutex;
    std::condition_variable m_arrived; // wakes the writer
    std::vector<Request*> m_queued;    // the next batch
    bool m_stopping = false;
    std::thread m_writer;
};

} // namespace anvilserver
