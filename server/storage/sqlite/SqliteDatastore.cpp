#include "SqliteDatastore.h"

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

std::unique_ptr<Datastore> openDatastore(const std::string& location, int readers, const GameData& data)
{
    // SQLite would take a database URI for a file name and fail with a message that does not say why.
    // The URI is not repeated: it may carry a password.
    for (const char* scheme : {"postgresql://", "postgres://"})
        if (location.starts_with(scheme))
            throw StorageError("--db names a PostgreSQL database, and this server stores in SQLite only: "
                               "give the path of a database file");
    return std::make_unique<SqliteDatastore>(location, readers, data);
}

} // namespace anvilserver
