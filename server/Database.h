#pragma once

#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace anvilserver {

struct DatabaseError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class Query;

// One SQLite connection with a cache of prepared statements. Every value reaches SQL through a bound
// parameter; statement texts are constants of the server.
class Database
{
public:
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void execute(const char* sql);
    Query query(const char* sql);
    std::int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    std::map<const char*, sqlite3_stmt*> m_statements;
};

// A prepared statement in use; resets itself when it goes out of scope.
class Query
{
public:
    Query(sqlite3* db, sqlite3_stmt* statement) : m_db(db), m_statement(statement) {}
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Query(Query&& other) noexcept : m_db(other.m_db), m_statement(other.m_statement)
    {
        other.m_statement = nullptr;
    }

    template <std::integral T> Query& bind(int index, T value)
    {
        return bindInteger(index, static_cast<std::int64_t>(value));
    }
    Query& bind(int index, std::string_view value);
    Query& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Query& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }

    // Binds the values to ?1, ?2 … in order.
    template <typename... Values> Query& with(const Values&... values)
    {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    Query& bindInteger(int index, std::int64_t value);
    bool next(); // true while a row is available
    void run();  // a statement that returns no rows
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement;
};

// A fixed set of connections to one database file, handed out one per request.
class DatabasePool
{
public:
    // The pool's connections leave checkpoints to a background thread (see GameServer), so that no
    // request waits for the WAL to be copied back and synced.
    DatabasePool(const std::string& path, int size);

    class Lease
    {
    public:
        Lease(DatabasePool& pool, std::unique_ptr<Database> db) : m_pool(&pool), m_db(std::move(db)) {}
        ~Lease();
        Lease(Lease&&) = default;
        Database& operator*() const { return *m_db; }
        Database* operator->() const { return m_db.get(); }

    private:
        DatabasePool* m_pool;
        std::unique_ptr<Database> m_db;
    };

    Lease acquire();

private:
    void giveBack(std::unique_ptr<Database> db);

    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<Database>> m_free;
};

// BEGIN IMMEDIATE … COMMIT; rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(Database& db, bool write = true);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& m_db;
    bool m_open = true;
};

} // namespace anvilserver
