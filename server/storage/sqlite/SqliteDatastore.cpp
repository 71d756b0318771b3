#include "SqliteDatastore.h"

#include "SqlConsoleStore.h"
#include "SqlPlayerStore.h"
#include "Transaction.h"

namespace anvilserver {

// The writer migrates the schema before the read connections open it.
SqliteDatastore::SqliteDatastore(const std::string& path, int readers, const GameData& data)
    : m_data(data), m_writes(path), m_pool(path, readers)
{
}

void SqliteDatastore::read(const Work& work)
{
    auto lease = m_pool.acquire();
    Transaction reading(*lease, false);
    SqlPlayerStore store(*lease, m_data);
    work(store);
    reading.commit();
}

void SqliteDatastore::write(const Work& work)
{
    m_writes.run([&](Database& db) {
        SqlPlayerStore store(db, m_data);
        work(store);
    });
}

void SqliteDatastore::readConsole(const ConsoleWork& work)
{
    auto lease = m_pool.acquire();
    Transaction reading(*lease, false);
    SqlPlayerStore players(*lease, m_data);
    SqlConsoleStore console(*lease);
    work(players, console);
    reading.commit();
}

void SqliteDatastore::writeConsole(const ConsoleWork& work)
{
    m_writes.run([&](Database& db) {
        SqlPlayerStore players(db, m_data);
        SqlConsoleStore console(db);
        work(players, console);
    });
}

} // namespace anvilserver
