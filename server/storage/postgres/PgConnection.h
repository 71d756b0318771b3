#pragma once

#include "Query.h"
#include "StorageError.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace anvilserver {

// What PostgreSQL refused, or that it could not be reached. The message names the failure and never the
// connection URI (it may carry a password).
struct PgError : StorageError
{
    PgError(const std::string& message, std::string state, bool lost)
        : StorageError(message), sqlstate(std::move(state)), connectionLost(lost)
    {
    }
    // Another transaction got in first: a serialization failure, a deadlock, or the same new unique key
    // committed first. Run again, the request sees what that one committed and decides again.
    bool conflict() const { return sqlstate == "40001" || sqlstate == "40P01" || sqlstate == "23505"; }

    std::string sqlstate; // five characters, empty when the server sent none
    bool connectionLost;
};

class PgConnection;

// A statement prepared (under a name of its own) on first use; its parameters go as text, typed by the
// server from where they stand, and every result comes back as text.
class PgStatement final : public Statement
{
public:
    PgStatement(PgConnection& connection, std::string name, std::string text, int parameters);
    ~PgStatement() override;
    PgStatement(const PgStatement&) = delete;
    PgStatement& operator=(const PgStatement&) = delete;

    void bindInteger(int index, std::int64_t value) override;
    void bindText(int index, std::string_view value) override;
    bool step() override;
    int changes() override;
    std::int64_t integer(int column) const override;
    std::string text(int column) const override;
    bool isNull(int column) const override;
    void reset() noexcept override;

    void forgetPrepared() { m_prepared = false; } // after a reconnection

    // For a pipeline (PgPipeline): prepared beforehand, sent with its bound values, answered later.
    void prepare();
    bool send();                     // false when libpq could not queue it
    void receive(pg_result* result); // takes the result over; rows are read as after step()

private:
    void execute();
    std::vector<const char*> boundValues() const;
    std::vector<std::string>::size_type slot(int index);

    PgConnection& m_connection;
    std::string m_name, m_text;
    std::vector<std::string> m_values;
    std::vector<bool> m_bound; // an unbound parameter is NULL, as in SQLite
    bool m_prepared = false;
    pg_result* m_result = nullptr;
    int m_row = -1; // the row step() reached; −1 before the first
};

// One libpq connection with its prepared statements; used by one thread at a time.
class PgConnection final : public SqlConnection
{
public:
    // Throws PgError naming the host and the cause when the server cannot be reached. `sessionSettings`
    // (SET statements) run after every connection, the first and each made again.
    explicit PgConnection(const std::string& uri, std::string sessionSettings = {});
    ~PgConnection() override;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    Query query(const char* sql) override;
    PgStatement& statement(const char* sql); // the one query() uses for this text
    void execute(const char* sql);           // statements without parameters, several at once if need be
    void rollback() noexcept;                // ends a failed transaction, if the connection still holds one
    bool lost() const;
    void reconnect();                                    // throws PgError as the constructor does
    const std::string& where() const { return m_where; } // "host:port", for messages

    pg_conn* handle() const { return m_conn; }
    [[noreturn]] void fail(pg_result* result, const char* what); // clears `result`
    PgError errorOf(pg_result* result, const char* what);        // the same, returned; clears `result`

private:
    pg_conn* m_conn = nullptr;
    std::string m_where;
    std::string m_sessionSettings;
    std::string m_unreachable; // why the last reconnection failed; empty once one succeeded
    std::chrono::steady_clock::time_point m_retryAt;
    std::map<const char*, std::unique_ptr<PgStatement>> m_statements; // by the constant text
};

// "?1" → "$1": the shared statement texts in PostgreSQL's spelling of a numbered parameter. Counts the
// parameters into `parameters`.
std::string postgresParameters(const char* sql, int& parameters);

// True for a postgresql:// or postgres:// URI.
bool isPostgresUri(const std::string& location);

} // namespace anvilserver
