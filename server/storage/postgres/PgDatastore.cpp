/*
 * Runs each piece of work in one transaction on a connection borrowed from a bounded pool. The
 * four public calls end in transaction(), which leases a connection, begins, hands the work its
 * stores, and commits or rolls back. Writes that lose to another transaction are run again from
 * the start; reads are not. The mutex guards the free list and the open count, while connecting
 * and SQL happen outside it.
 */
#include "PgDatastore.h"

#include "PgSchema.h"
#include "SqlConsoleStore.h"
#include "SqlPlayerStore.h"

namespace anvilserver {
namespace {

// A request that keeps losing races is answered with the server error after this many runs.
constexpr int kRuns = 4;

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

// The pool size is at least 1, because with 0 acquire() would wait forever. The connection that
// migrated the schema becomes the first free one.
PgDatastore::PgDatastore(const std::string& uri, int connections, const GameData& data)
    : m_uri(uri), m_data(data), m_size(std::max(1, connections))
{
    auto first = std::make_unique<PgConnection>(m_uri);
    migratePostgres(*first);
    m_free.push_back(std::move(first));
    m_open = 1;
}

PgDatastore::~PgDatastore() = default;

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
    // The place is taken before unlocking, so others can't exceed m_size during the slow connect.
    // If connecting fails, the place is given up and one waiter is woken to try.
    ++m_open;
    lock.unlock();
    try {
        return Lease(*this, std::make_unique<PgConnection>(m_uri));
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
        // Done once: a second failure goes to the caller, and the lease still returns the
        // connection.
        connection->reconnect();
        connection->execute(begin);
    }
    try {
        SqlPlayerStore store(*connection, m_data, write ? RowLocks::ForUpdate : RowLocks::None);
        SqlConsoleStore console(*connection);
        work(store, console);
        connection->execute("COMMIT");
    } catch (...) {
        // Must come before the lease ends, or the next user would get a connection with a
        // transaction still open.
        connection->rollback();
        throw;
    }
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

} // namespace anvilserver
