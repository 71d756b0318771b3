#pragma once

#include "Query.h"
#include "SqliteStatement.h"
#include "StorageError.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct sqlite3;

namespace anvilserver {

struct DatabaseError : StorageError
{
    using StorageError::StorageError;
};

// One SQLite connection with a cache of prepared statements. Every value reaches SQL through a bound
// parameter; statement texts are constants of the server.
class Database final : public SqlConnection
{
public:
    explicit Database(const std::string& path);
    ~Database() override;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void execute(const char* sql);
    Query query(const char* sql) override;
    bool inTransaction() const;
    bool readOnly() const; // SQLite opened the file read-only (it lacks write permission)
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    std::map<const char*, std::unique_ptr<SqliteStatement>> m_statements; // by the constant text
};

} // namespace anvilserver
