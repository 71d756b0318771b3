#pragma once

#include "Query.h"

struct sqlite3;
struct sqlite3_stmt;

namespace anvilserver {

// A statement prepared once on its SQLite connection.
class SqliteStatement final : public Statement
{
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : m_db(db), m_statement(statement) {}
    ~SqliteStatement() override;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bindInteger(int index, std::int64_t value) override;
    void bindText(int index, std::string_view value) override;
    bool step() override;
    int changes() override;
    std::int64_t integer(int column) const override;
    std::string text(int column) const override;
    bool isNull(int column) const override;
    void reset() noexcept override;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement;
};

} // namespace anvilserver
