#include "Database.h"

#include <sqlite3.h>

namespace anvilserver {
namespace {

[[noreturn]] void fail(sqlite3* db, const char* what)
{
    throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

// SQLite counts every allocation under one process-wide mutex by default; with dozens of connections
// reading at once, the requests queue on that mutex. Nothing here reads the counts. It must be set before
// SQLite initialises, so before the first connection opens (sqlite3_config refuses it later, harmlessly).
void turnOffMemoryStatistics()
{
    static const bool done = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)done;
}

} // namespace

Database::Database(const std::string& path)
{
    turnOffMemoryStatistics();
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw DatabaseError("cannot open database: " + message);
    }
    // Another process (the operator command) may hold the write lock for a moment.
    sqlite3_busy_timeout(m_db, 5000);
    execute("PRAGMA journal_mode=WAL");
    execute("PRAGMA synchronous=NORMAL");
    execute("PRAGMA foreign_keys=ON");
    execute("PRAGMA cache_size=-16000");
    execute("PRAGMA temp_store=MEMORY");
}

Database::~Database()
{
    m_statements.clear();
    sqlite3_close(m_db);
}

void Database::execute(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw DatabaseError(message);
    }
}

Query Database::query(const char* sql)
{
    auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return Query(*found->second);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        fail(m_db, "prepare");
    auto& kept = m_statements[sql] = std::make_unique<SqliteStatement>(m_db, statement);
    return Query(*kept);
}

bool Database::readOnly() const
{
    return sqlite3_db_readonly(m_db, "main") == 1;
}

bool Database::inTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

} // namespace anvilserver
