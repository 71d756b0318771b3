#include "PgDatastore.h"

#include "PgPlayerBatch.h"
#include "PgSchema.h"
#include "SqlConsoleStore.h"
#include "SqlPlayerStore.h"

#include <algorithm>

namespace anvilserver {
namespace {

// A request that keeps losing races is answered with the server error after this many runs.
constexpr int kRuns = 4;

// Batches run side by side, each on a pooled connection; the second only once this many requests wait
// while the first runs. A batch costs the database its statements whatever it holds, so what queues up is
// best written in few batches (with one batch thread per instance, a busy instance waits behind its
// batches' round trips; with both always taking what waits, batches of 4 cost PostgreSQL 1.5 to 2 times
// the CPU per write that batches of 8 to 25 do).
constexpr int kBatchThreads = 2;
constexpr std::size_t kSecondBatch = 8;
// A batch's multi-row statements stay small; a front thread waits on at most one write at a time, so with
// the default threads this is rarely reached.
constexpr std::size_t kMaxBatch = 64;

// See the class comment (a lock held by a healthy instance is held for a batch's two round trips). And every
// statement of the game is a lookup by key whose best plan does not depend on the values: without being
// told, the server would plan again, value by value, those that take an array (a batch's players).
constexpr const char* kSessionSettings = "SET lock_timeout = '1s'; SET idle_in_transaction_session_timeout = "
                                         "'1s'; SET plan_cache_mode = force_generic_plan";

} // namespace

// Returns its connection when it goes out of scope, on exceptions too. A moved-from lease holds
// null and returns nothing.
class PgDatastore::Lease
{
public:
    Lease(PgDatastore& store, std::unique_ptr<PgConnection> connection)
        : m_store(store), m_connection(std::move(connection))
    {
    }
    ~Lease()
    {
        if (m_connection)
            m_store.giveBack(std::move(m_connection));
    }
    Lease(Lease&&) = default;
    PgConnection& operator*() const { return *m_connection; }
    PgConnection* operator->() const { return m_connection.get(); }

private:
    PgDatastore& m_store;
    std::unique_ptr<PgConnection> m_connection;
};

PgDatastore::PgDatastore(const std::string& uri, int connections, const GameData& data)
    : m_uri(uri), m_data(data), m_size(std::max(1, connections)),
      m_ranks([this](const auto& row) { scanBoardScores(*acquire(), row); })
{
    auto first = std::make_unique<PgConnection>(m_uri, kSessionSettings);
    migratePostgres(*first);
    m_free.push_back(std::move(first));
    m_open = 1;
    for (int i = 0; i < kBatchThreads; ++i)
        m_batchThreads.emplace_back([this] { runBatches(); });
}

PgDatastore::~PgDatastore()
{
    {
        std::lock_guard lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueArrived.notify_all();
    for (auto& thread : m_batchThreads)
        thread.join();
}

// Connections are made as requests need them, up to the pool's size.
PgDatastore::Lease PgDatastore::acquire()
{
    std::unique_lock lock(m_mutex);
    if (m_free.empty() && m_open >= m_size)
        ++m_waits;
    m_available.wait(lock, [this] { return !m_free.empty() || m_open < m_size; });
    if (!m_free.empty()) {
        auto connection = std::move(m_free.back());
        m_free.pop_back();
        return Lease(*this, std::move(connection));
    }
    ++m_open;
    lock.unlock();
    try {
        return Lease(*this, std::make_unique<PgConnection>(m_uri, kSessionSettings));
    } catch (...) {
        lock.lock();
        --m_open;
        m_available.notify_one();
        throw;
    }
}

void PgDatastore::giveBack(std::unique_ptr<PgConnection> connection)
{
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(connection));
    }
    m_available.notify_one();
}

void PgDatastore::transaction(const char* begin, bool write, const ConsoleWork& work)
{
    auto connection = acquire();
    if (connection->lost())
        connection->reconnect();
    try {
        connection->execute(begin);
    } catch (const PgError& e) {
        // The database went away and came back since this connection's last use: nothing has run yet,
        // so a new connection may start the transaction over.
        if (!e.connectionLost)
            throw;
        connection->reconnect();
        connection->execute(begin);
    }
    std::vector<BoardScores> saved;
    try {
        SqlPlayerStore store(*connection, m_data, write ? RowLocks::ForUpdate : RowLocks::None, &m_ranks);
        SqlConsoleStore console(*connection);
        work(store, console);
        saved = store.savedScores();
        connection->execute("COMMIT");
    } catch (...) {
        connection->rollback();
        throw;
    }
    m_ranks.committed(saved);
}

void PgDatastore::read(const Work& work)
{
    readConsole([&](PlayerStore& players, ConsoleStore&) { work(players); });
}

void PgDatastore::write(const Work& work)
{
    writeConsole([&](PlayerStore& players, ConsoleStore&) { work(players); });
}

void PgDatastore::readConsole(const ConsoleWork& work)
{
    transaction("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", false, work);
}

void PgDatastore::writeConsole(const ConsoleWork& work)
{
    // `work` may run up to four times, so it must not leave effects outside the database that a
    // rerun would repeat. Conflicts on runs 1 to 3 loop; on run 4 the error is rethrown.
    for (int run = 1;; ++run) {
        try {
            transaction("BEGIN", true, work);
            return;
        } catch (const PgError& e) {
            if (!e.conflict() || run == kRuns)
                throw;
        }
    }
}

void PgDatastore::writePlayer(std::int64_t playerId, const Work& work)
{
    PlayerWrite request(playerId, work);
    {
        std::lock_guard lock(m_queueMutex);
        m_queued.push_back(&request);
        if (m_queued.size() == 1 || m_queued.size() == kSecondBatch) // an idle batch thread may take them
            m_queueArrived.notify_one();
    }
    request.waitForBatch();
    switch (request.outcome) {
    case PlayerWrite::Outcome::Committed:
        return;
    case PlayerWrite::Outcome::Failed:
        std::rethrow_exception(request.error);
    case PlayerWrite::Outcome::OnItsOwn:
        break;
    }
    write(work);
}

void PgDatastore::runBatches()
{
    std::vector<PlayerWrite*> batch;
    std::unique_lock lock(m_queueMutex);
    for (;;) {
        m_queueArrived.wait(lock, [this] {
            return m_stopping || (!m_queued.empty() && (m_running == 0 || m_queued.size() >= kSecondBatch));
        });
        if (m_queued.empty())
            return;
        ++m_running;
        const std::size_t taken = std::min(m_queued.size(), kMaxBatch);
        batch.assign(m_queued.begin(), m_queued.begin() + static_cast<std::ptrdiff_t>(taken));
        m_queued.erase(m_queued.begin(), m_queued.begin() + static_cast<std::ptrdiff_t>(taken));
        if (!m_queued.empty())
            m_queueArrived.notify_one(); // the rest for the other batch thread
        lock.unlock();
        try {
            auto connection = acquire();
            if (connection->lost())
                connection->reconnect();
            m_ranks.committed(runPlayerBatch(*connection, m_data, batch));
            ++m_batches;
            m_batchedWrites +=
                static_cast<std::uint64_t>(std::count_if(batch.begin(), batch.end(), [](auto* w) {
                    return w->outcome != PlayerWrite::Outcome::OnItsOwn;
                }));
        } catch (...) {
            // No connection to run it on: each write tries again on its own, and so gets its own answer.
            for (PlayerWrite* write : batch)
                write->outcome = PlayerWrite::Outcome::OnItsOwn;
        }
        BatchWaiter::wakeAll(batch);
        batch.clear();
        lock.lock();
        --m_running;
        if (!m_queued.empty())
            m_queueArrived.notify_one();
    }
}

} // namespace anvilserver
