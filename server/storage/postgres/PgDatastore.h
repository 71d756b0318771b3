#pragma once

#include "Datastore.h"
#include "PgConnection.h"
#include "RankIndex.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace anvilserver {

struct PlayerWrite;

// A PostgreSQL database that several server instances share. Each request runs in one transaction of
// its own on a pooled connection:
// - a write runs at READ COMMITTED and locks the rows it decides on as it reads them (the player, the
//   coupon, the game: see RowLocks), so one player's requests run one after the other whichever instance
//   they reach, without the retries SERIALIZABLE would need on a player many clients write at once. What
//   is recorded once (receipts, reward ids, coupon uses, names) is kept once by unique keys; a write that
//   loses such a race, or a deadlock, runs again and then sees the winner's row;
// - a read runs in a REPEATABLE READ READ ONLY snapshot.
// A connection found lost is opened again before its next transaction, so service resumes by itself once
// the database is back.
//
// Writes of player-only requests (writePlayer) are batched: a batch thread takes what has queued up while
// it was busy and runs it as one transaction (see PgPlayerBatch.h), so that a batch costs the database a
// few statements and two round trips, whatever it holds; a second runs alongside when many wait.
//
// Every connection is told to give up a lock it has waited for a second (lock_timeout) and to end a
// transaction left idle for a second (idle_in_transaction_session_timeout): an instance that froze
// mid-transaction holds its players' rows only that long, and the other instances' requests for them fail
// (the server error) rather than hang.
class PgDatastore final : public Datastore
{
public:
    // Connects (throws PgError naming the host and the cause when it cannot) and migrates the schema.
    PgDatastore(const std::string& uri, int connections, const GameData& data);
    ~PgDatastore() override;

    void read(const Work& work) override;
    void write(const Work& work) override;
    void writePlayer(std::int64_t playerId, const Work& work) override;
    // Each costs its round trips to the server; a write that changes nothing skips its save anyway.
    bool readsAreCheaper() const override { return false; }
    void readConsole(const ConsoleWork& work) override;
    void writeConsole(const ConsoleWork& work) override;
    std::uint64_t poolWaits() const override { return m_waits.load(); }
    std::uint64_t playerBatches() const override { return m_batches.load(); }
    std::uint64_t batchedPlayerWrites() const override { return m_batchedWrites.load(); }

private:
    class Lease;
    Lease acquire();
    void giveBack(std::unique_ptr<PgConnection> connection);
    void transaction(const char* begin, bool write, const ConsoleWork& work);
    void runBatches(); // a batch thread

    const std::string m_uri;
    const GameData& m_data;
    const int m_size;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<PgConnection>> m_free;
    int m_open = 0;                        // connections made, free or leased
    std::atomic<std::uint64_t> m_waits{0}; // acquisitions that found every connection leased
    RankIndex m_ranks;                     // after the pool it reads from

    std::mutex m_queueMutex;
    std::condition_variable m_queueArrived;
    std::vector<PlayerWrite*> m_queued;
    bool m_stopping = false;
    int m_running = 0; // batches under way
    std::atomic<std::uint64_t> m_batches{0}, m_batchedWrites{0};
    std::vector<std::thread> m_batchThreads; // joined by the destructor
};

} // namespace anvilserver
