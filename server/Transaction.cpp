#include "Transaction.h"

#include "Database.h"

namespace anvilserver {

Transaction::Transaction(Database& db, bool write) : m_db(db)
{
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
    m_open = false;
}

} // namespace anvilserver
