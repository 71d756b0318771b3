#include "SqliteDatastore.h"

#include "SqlConsoleStore.h"
#include "SqlPlayerStore.h"
#include "Transaction.h"

namespace anvilserver {

// The writer migrates the schema before the read connections open it.
SqliteDatastore::SqliteDatastore(const std::string& path, int readers, const GameData& data)
    : m_data(data), m_writes(path), m_pool(path, readers),
      m_ranks([this](const auto& row) { scanBoardScores(*m_pool.acquire(), row); })
{
}

void SqliteDatastore::read(const Work& work)
{
    readConsole([&](PlayerStore& players, ConsoleStore&) { work(players); });
}

void SqliteDatastore::write(const Work& work)
{
    writeConsole([&](PlayerStore& players, ConsoleStore&) { work(players); });
}

void SqliteDatastore::readConsole(const ConsoleWork& work)
{
    auto lease = m_pool.acquire();
    Transaction reading(*lease, false);
    SqlPlayerStore players(*lease, m_data, RowLocks::None, &m_ranks);
    SqlConsoleStore console(*lease);
    work(players, console);
    reading.commit();
}

// The rank index learns of the scores a write saved on the writer's thread, in the order of the commits.
void SqliteDatastore::writeConsole(const ConsoleWork& work)
{
    std::vector<BoardScores> saved;
    m_writes.run(
        [&](Database& db) {
            SqlPlayerStore players(db, m_data, RowLocks::None, &m_ranks);
            SqlConsoleStore console(db);
            work(players, console);
            saved = players.savedScores();
        },
        [&] { m_ranks.committed(saved); });
}

} // namespace anvilserver
