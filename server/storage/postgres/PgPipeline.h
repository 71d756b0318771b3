#pragma once

#include "PgConnection.h"

#include <vector>

namespace anvilserver {

// Statements sent one after the other without waiting for each answer, then answered together: one round
// trip for all of them (libpq's pipeline mode). The server still runs them in order, each once the one
// before has finished, so at READ COMMITTED each statement sees what was committed by the time it starts,
// as when they are sent one by one. A statement that fails makes the server skip the ones after it.
class PgPipeline
{
public:
    explicit PgPipeline(PgConnection& db) : m_db(db) {}

    // The statement to bind; it goes out with the others in run(), and its rows are read through the
    // returned query once run() has returned.
    Query add(const char* sql);
    // Sends every statement and reads every answer. Throws the first failure as PgError (its state the
    // server's), after which the transaction the statements ran in, if any, is to be rolled back.
    void run();

private:
    void collect(); // every answer up to the synchronisation point

    PgConnection& m_db;
    std::vector<PgStatement*> m_statements;
};

} // namespace anvilserver
