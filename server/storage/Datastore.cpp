#include "Datastore.h"

#include "OperatorConnection.h"
#include "PgConnection.h"
#include "PgDatastore.h"
#include "PgSchema.h"
#include "Schema.h"
#include "SqliteDatastore.h"
#include "Transaction.h"

#include <algorithm>
#include <optional>

namespace anvilserver {
namespace {

// A PostgreSQL connection is a server process of its own: an instance keeps fewer of them than it has
// request threads (a request holds one only while its transaction runs), so that several instances fit in
// the server's connection limit (100 by default).
constexpr int kPostgresConnections = 16;

class SqliteOperatorConnection final : public OperatorConnection
{
public:
    explicit SqliteOperatorConnection(const std::string& path) : m_db(path)
    {
        migrateSchema(m_db);
        m_transaction.emplace(m_db);
    }
    SqlConnection& sql() override { return m_db; }
    void commit() override { m_transaction->commit(); }

private:
    Database m_db;
    std::optional<Transaction> m_transaction;
};

class PgOperatorConnection final : public OperatorConnection
{
public:
    explicit PgOperatorConnection(const std::string& uri) : m_db(uri)
    {
        migratePostgres(m_db);
        m_db.execute("BEGIN");
    }
    ~PgOperatorConnection() override { m_db.rollback(); }
    SqlConnection& sql() override { return m_db; }
    void commit() override { m_db.execute("COMMIT"); }

private:
    PgConnection m_db;
};

} // namespace

std::unique_ptr<OperatorConnection> openOperatorConnection(const std::string& location)
{
    if (isPostgresUri(location))
        return std::make_unique<PgOperatorConnection>(location);
    return std::make_unique<SqliteOperatorConnection>(location);
}

std::unique_ptr<Datastore> openDatastore(const std::string& location, int readers, const GameData& data)
{
    if (isPostgresUri(location))
        return std::make_unique<PgDatastore>(location, std::min(readers, kPostgresConnections), data);
    return std::make_unique<SqliteDatastore>(location, readers, data);
}

} // namespace anvilserver
