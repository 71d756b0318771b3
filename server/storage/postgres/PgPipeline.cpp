#include "PgPipeline.h"

#include <libpq-fe.h>

#include <optional>

namespace anvilserver {

Query PgPipeline::add(const char* sql)
{
    PgStatement& statement = m_db.statement(sql);
    m_statements.push_back(&statement);
    return Query(statement);
}

void PgPipeline::run()
{
    // Pipeline mode takes only asynchronous calls: a statement this connection has not prepared yet is
    // prepared first, the ordinary way.
    for (PgStatement* statement : m_statements)
        statement->prepare();
    pg_conn* conn = m_db.handle();
    if (PQenterPipelineMode(conn) != 1)
        m_db.fail(nullptr, "pipeline");
    std::size_t sent = 0;
    while (sent < m_statements.size() && m_statements[sent]->send())
        ++sent;
    // libpq refuses to queue a statement only when the connection is gone; what was queued is still
    // answered before the failure is reported.
    const bool allSent = sent == m_statements.size();
    m_statements.resize(sent);
    if (PQpipelineSync(conn) != 1)
        m_db.fail(nullptr, "pipeline");
    collect();
    if (!allSent)
        m_db.fail(nullptr, "pipeline");
}

void PgPipeline::collect()
{
    pg_conn* conn = m_db.handle();
    std::optional<PgError> failure;
    auto failed = [&](PGresult* result) {
        if (failure)
            PQclear(result);
        else
            failure = m_db.errorOf(result, "query");
    };
    for (PgStatement* statement : m_statements) {
        PGresult* result = PQgetResult(conn);
        if (!result) // libpq answers no more: the connection is gone
            throw failure ? *failure : m_db.errorOf(nullptr, "pipeline");
        switch (PQresultStatus(result)) {
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
            statement->receive(result);
            break;
        case PGRES_PIPELINE_ABORTED: // skipped after the failure already kept
            PQclear(result);
            break;
        default:
            failed(result);
            break;
        }
        // Each statement's answer ends with a null result.
        while (PGresult* extra = PQgetResult(conn))
            failed(extra);
    }
    PGresult* sync = PQgetResult(conn);
    const bool synchronised = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    if (!synchronised || PQexitPipelineMode(conn) != 1)
        throw failure ? *failure : m_db.errorOf(nullptr, "pipeline");
    if (failure)
        throw *failure;
}

} // namespace anvilserver
