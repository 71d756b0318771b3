#include "PgConnection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace anvilserver {
namespace {

// libpq's messages end in a newline and may add a hint line; a log line takes the first.
constexpr auto kReconnectPause = std::chrono::milliseconds(500);

std::string firstLine(const char* text)
{
    std::string line = text ? text : "";
    line = line.substr(0, line.find('\n'));
    return line.empty() ? "unknown error" : line;
}

// "connection to server at "h", port p failed: Connection refused" → "Connection refused": the host is
// named by the line that quotes the cause.
std::string connectionCause(const char* message)
{
    std::string line = firstLine(message);
    const std::string marker = "failed: ";
    auto at = line.rfind(marker);
    return at == std::string::npos ? line : line.substr(at + marker.size());
}

} // namespace

bool isPostgresUri(const std::string& location)
{
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string postgresParameters(const char* sql, int& parameters)
{
    std::string out;
    parameters = 0;
    bool quoted = false;
    for (const char* c = sql; *c; ++c) {
        if (*c == '\'')
            quoted = !quoted;
        if (*c != '?' || quoted) {
            out += *c;
            continue;
        }
        out += '$';
        int number = 0;
        while (c[1] >= '0' && c[1] <= '9') {
            number = number * 10 + (*++c - '0');
            out += *c;
        }
        parameters = std::max(parameters, number);
    }
    return out;
}

PgConnection::PgConnection(const std::string& uri, std::string sessionSettings)
    : m_sessionSettings(std::move(sessionSettings))
{
    // The URI's own connect_timeout, if it names one, comes later and wins.
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"5", uri.c_str(), nullptr};
    m_conn = PQconnectdbParams(keys, values, 1);
    const char* host = m_conn ? PQhost(m_conn) : nullptr;
    const char* port = m_conn ? PQport(m_conn) : nullptr;
    m_where = std::string(host && *host ? host : "localhost") + ":" + (port && *port ? port : "5432");
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        std::string cause = m_conn ? connectionCause(PQerrorMessage(m_conn)) : "out of memory";
        PQfinish(m_conn);
        throw PgError("cannot reach PostgreSQL at " + m_where + ": " + cause, "", true);
    }
    // The server's notices ("relation … already exists, skipping") are not the game server's to print.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    if (!m_sessionSettings.empty()) {
        try {
            execute(m_sessionSettings.c_str());
        } catch (...) {
            PQfinish(m_conn);
            throw;
        }
    }
}

PgConnection::~PgConnection()
{
    m_statements.clear();
    PQfinish(m_conn);
}

bool PgConnection::lost() const
{
    return PQstatus(m_conn) != CONNECTION_OK;
}

void PgConnection::reconnect()
{
    // A server that is away may take the whole connect_timeout to say so: while it was away a moment ago,
    // requests are answered at once instead of each waiting that long.
    if (!m_unreachable.empty() && std::chrono::steady_clock::now() < m_retryAt)
        throw PgError(m_unreachable, "", true);
    PQreset(m_conn);
    // The server forgot the statements this connection had prepared.
    for (auto& [sql, statement] : m_statements)
        statement->forgetPrepared();
    if (lost()) {
        m_unreachable =
            "cannot reach PostgreSQL at " + m_where + ": " + connectionCause(PQerrorMessage(m_conn));
        m_retryAt = std::chrono::steady_clock::now() + kReconnectPause;
        throw PgError(m_unreachable, "", true);
    }
    m_unreachable.clear();
    if (!m_sessionSettings.empty())
        execute(m_sessionSettings.c_str());
}

void PgConnection::fail(PGresult* result, const char* what)
{
    throw errorOf(result, what);
}

PgError PgConnection::errorOf(PGresult* result, const char* what)
{
    // Copied out first: the fields live in `result`.
    const char* stateField = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char* severity = result ? PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
    const std::string state = stateField ? stateField : "";
    const std::string message = primary ? std::string(primary) : firstLine(PQerrorMessage(m_conn));
    // The server ends the session after a FATAL error (an operator's termination, a shutdown) even when
    // libpq has not noticed yet; what the statement did is then unknown, as when the connection broke.
    const bool sessionEnded =
        severity && (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC");
    PQclear(result);
    if (lost() || sessionEnded)
        return PgError("lost the connection to PostgreSQL at " + m_where + ": " + message, "", true);
    return PgError(std::string(what) + ": " + message, state, false);
}

void PgConnection::execute(const char* sql)
{
    PGresult* result = PQexec(m_conn, sql);
    const auto status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(result, "statement");
    PQclear(result);
}

void PgConnection::rollback() noexcept
{
    if (lost() || PQtransactionStatus(m_conn) == PQTRANS_IDLE)
        return;
    PQclear(PQexec(m_conn, "ROLLBACK"));
}

Query PgConnection::query(const char* sql)
{
    return Query(statement(sql));
}

PgStatement& PgConnection::statement(const char* sql)
{
    auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return *found->second;
    int parameters = 0;
    std::string text = postgresParameters(sql, parameters);
    auto& kept = m_statements[sql] = std::make_unique<PgStatement>(
        *this, "s" + std::to_string(m_statements.size()), std::move(text), parameters);
    return *kept;
}

PgStatement::PgStatement(PgConnection& connection, std::string name, std::string text, int parameters)
    : m_connection(connection), m_name(std::move(name)), m_text(std::move(text)),
      m_values(static_cast<std::size_t>(parameters)), m_bound(static_cast<std::size_t>(parameters), false)
{
}

PgStatement::~PgStatement()
{
    PQclear(m_result);
}

std::vector<std::string>::size_type PgStatement::slot(int index)
{
    if (index < 1 || static_cast<std::size_t>(index) > m_values.size())
        throw PgError("bind: no parameter " + std::to_string(index) + " in " + m_text, "", false);
    return static_cast<std::size_t>(index - 1);
}

void PgStatement::bindInteger(int index, std::int64_t value)
{
    bindText(index, std::to_string(value));
}

void PgStatement::bindText(int index, std::string_view value)
{
    auto at = slot(index);
    m_values[at].assign(value);
    m_bound[at] = true;
}

void PgStatement::prepare()
{
    if (m_prepared)
        return;
    PGresult* prepared = PQprepare(m_connection.handle(), m_name.c_str(), m_text.c_str(), 0, nullptr);
    if (PQresultStatus(prepared) != PGRES_COMMAND_OK)
        m_connection.fail(prepared, "prepare");
    PQclear(prepared);
    m_prepared = true;
}

std::vector<const char*> PgStatement::boundValues() const
{
    std::vector<const char*> values(m_values.size());
    for (std::size_t i = 0; i < m_values.size(); ++i)
        values[i] = m_bound[i] ? m_values[i].c_str() : nullptr;
    return values;
}

void PgStatement::execute()
{
    prepare();
    const auto values = boundValues();
    m_result = PQexecPrepared(m_connection.handle(), m_name.c_str(), static_cast<int>(values.size()),
                              values.data(), nullptr, nullptr, 0);
    const auto status = PQresultStatus(m_result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        PGresult* failed = m_result;
        m_result = nullptr;
        m_connection.fail(failed, "query");
    }
    m_row = -1;
}

bool PgStatement::send()
{
    const auto values = boundValues();
    return PQsendQueryPrepared(m_connection.handle(), m_name.c_str(), static_cast<int>(values.size()),
                               values.data(), nullptr, nullptr, 0) == 1;
}

void PgStatement::receive(PGresult* result)
{
    PQclear(m_result);
    m_result = result;
    m_row = -1;
}

bool PgStatement::step()
{
    if (!m_result)
        execute();
    return ++m_row < PQntuples(m_result);
}

int PgStatement::changes()
{
    if (!m_result)
        execute();
    return std::atoi(PQcmdTuples(m_result));
}

std::int64_t PgStatement::integer(int column) const
{
    return std::strtoll(PQgetvalue(m_result, m_row, column), nullptr, 10);
}

std::string PgStatement::text(int column) const
{
    return std::string(PQgetvalue(m_result, m_row, column),
                       static_cast<std::size_t>(PQgetlength(m_result, m_row, column)));
}

bool PgStatement::isNull(int column) const
{
    return PQgetisnull(m_result, m_row, column) == 1;
}

void PgStatement::reset() noexcept
{
    PQclear(m_result);
    m_result = nullptr;
    m_row = -1;
    std::fill(m_bound.begin(), m_bound.end(), false);
}

} // namespace anvilserver
