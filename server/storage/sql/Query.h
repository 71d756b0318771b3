#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace anvilserver {

// A prepared statement of one backend. Its connection keeps it prepared from one use to the next; a Query
// holds it while it is in use.
class Statement
{
public:
    virtual ~Statement() = default;
    virtual void bindInteger(int index, std::int64_t value) = 0;
    virtual void bindText(int index, std::string_view value) = 0;
    virtual bool step() = 0;   // runs the statement on the first call; true while a row is available
    virtual int changes() = 0; // the rows the statement, run to its end, inserted, updated or deleted
    virtual std::int64_t integer(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    virtual void reset() noexcept = 0; // ready for the next use, its bindings cleared
};

// A prepared statement in use; resets itself when it goes out of scope.
class Query
{
public:
    explicit Query(Statement& statement) : m_statement(&statement) {}
    ~Query()
    {
        if (m_statement)
            m_statement->reset();
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Query(Query&& other) noexcept : m_statement(other.m_statement) { other.m_statement = nullptr; }

    template <std::integral T> Query& bind(int index, T value)
    {
        m_statement->bindInteger(index, static_cast<std::int64_t>(value));
        return *this;
    }
    Query& bind(int index, std::string_view value)
    {
        m_statement->bindText(index, value);
        return *this;
    }
    Query& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Query& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }

    // Binds the values to ?1, ?2 … in order.
    template <typename... Values> Query& with(const Values&... values)
    {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    bool next() { return m_statement->step(); } // true while a row is available
    // A statement that returns no rows (or whose rows are not read); returns the rows it changed.
    int run()
    {
        while (m_statement->step()) {
        }
        return m_statement->changes();
    }
    std::int64_t integer(int column) const { return m_statement->integer(column); }
    std::string text(int column) const { return m_statement->text(column); }
    bool isNull(int column) const { return m_statement->isNull(column); }

private:
    Statement* m_statement;
};

// A connection of either backend, as the shared queries see it. Statement texts are constants of the
// server written in the SQL both backends speak, with their parameters as ?1, ?2 …; every value reaches
// SQL through a bound parameter.
class SqlConnection
{
public:
    virtual ~SqlConnection() = default;
    virtual Query query(const char* sql) = 0;
};

} // namespace anvilserver
