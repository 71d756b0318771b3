#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace anvilserver {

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

} // namespace anvilserver
