#include "Transaction.h"

#include "Database.h"

namespace anvilserver {

Transaction::Transaction(Database& db, bool write) : m_db(db)
{
    // Prepared once per connection (sqlite3_exec would parse the text on every request).
    m_db.query(write ? "BEGIN IMMEDIATE" : "BEGIN").run();
}

Transaction::~Transaction()
{
    if (m_open) {
        try {
            m_db.query("ROLLBACK").run();
        } catch (const DatabaseError&) {
            // The connection stays usable; a failed rollback means SQLite already ended the transaction.
        }
    }
}

void Transaction::commit()
{
    m_db.query("COMMIT").run();
    m_open = false;
}

} // namespace anvilserver
