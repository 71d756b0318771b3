/*
 * Runs SQL on SQLite through pooled connections and reports failures as DatabaseError. A caller
 * acquires a Lease, may open a Transaction on its connection, and gets Query objects that borrow
 * prepared statements from that connection's cache. Destructors undo each step: the statement is
 * reset, an uncommitted transaction rolled back, the connection returned. Queries and transactions
 * must therefore end before the lease they use.
 */
#include "Database.h"

#include <sqlite3.h>

namespace anvilserver {
namespace {

[[noreturn]] void fail(sqlite3* db, const char* what)
{
    throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

} // namespace

Database::Database(const std::string& path)
{
    // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so only one thread may
    // use it at a time; a lease gives that.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still leaves a handle, which has to be closed here because the
        // destructor does not run after a throwing constructor. The message is copied first, as it
        // belongs to the handle.
        std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw DatabaseError("cannot open database: " + message);
    }
    // Another process (the operator command) may hold the write lock for a moment.
    sqlite3_busy_timeout(m_db, 5000);
    execute("PRAGMA journal_mode=WAL");
    execute("PRAGMA synchronous=NORMAL");
    // SQLite keeps this setting per connection, so each one has to switch it on.
    execute("PRAGMA foreign_keys=ON");
    execute("PRAGMA cache_size=-16000");
    execute("PRAGMA temp_store=MEMORY");
}

Database::~Database()
{
    // sqlite3_close() refuses to close a connection that still has unfinalized statements.
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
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
    // The cache compares the pointer, not the text, so pass string literals: a reused buffer would
    // find the statement of its earlier text. Two live queries from the same literal would share
    // one statement and its bindings.
    auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return Query(m_db, found->second);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        fail(m_db, "prepare");
    m_statements.emplace(sql, statement);
    return Query(m_db, statement);
}

std::int64_t Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const
{
    return sqlite3_changes(m_db);
}

Query::~Query()
{
    // Null after a move. Clearing the bindings keeps one caller's values from reaching the next
    // user of the cached statement.
    if (m_statement) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
}

Query& Query::bindInteger(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Query& Query::bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call.
    if (sqlite3_bind_text(m_statement, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

bool Query::next()
{
    int status = sqlite3_step(m_statement);
    if (status == SQLITE_ROW)
        return true;
    if (status == SQLITE_DONE)
        return false;
    fail(m_db, "step");
}

void Query::run()
{
    while (next()) {
    }
}

std::int64_t Query::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

std::string Query::text(int column) const
{
    // The text is fetched before its length, since fetching may convert the value and change the
    // byte count. NULL reads as an empty string; isNull() tells them apart.
    auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)))
                 : std::string();
}

bool Query::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

DatabasePool::DatabasePool(const std::string& path, int size)
{
    for (int i = 0; i < size; ++i) {
        m_free.push_back(std::make_unique<Database>(path));
        m_free.back()->execute("PRAGMA wal_autocheckpoint=0");
    }
}

DatabasePool::Lease DatabasePool::acquire()
{
    std::unique_lock lock(m_mutex);
    // Waits without a limit, so a thread that holds a lease while asking for another can block
    // forever if the pool runs dry.
    m_available.wait(lock, [this] { return !m_free.empty(); });
    auto db = std::move(m_free.back());
    m_free.pop_back();
    return Lease(*this, std::move(db));
}

void DatabasePool::giveBack(std::unique_ptr<Database> db)
{
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(db));
    }
    m_available.notify_one();
}

DatabasePool::Lease::~Lease()
{
    // A moved-from lease holds no connection and returns nothing.
    if (m_db)
        m_pool->giveBack(std::move(m_db));
}

Transaction::Transaction(Database& db, bool write) : m_db(db)
{
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not halfway through the work.
    m_db.execute(write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction()
{
    if (m_open) {
        try {
            m_db.execute("ROLLBACK");
        } catch (const DatabaseError&) {
            // The connection stays usable; a failed rollback means SQLite already ended the transaction.
        }
    }
}

void Transaction::commit()
{
    m_db.execute("COMMIT");
    // Reached only if COMMIT succeeded; if it throws, the destructor still rolls back.
    m_open = false;
}

} // namespace anvilserver
