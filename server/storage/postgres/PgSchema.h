#pragma once

namespace anvilserver {

class PgConnection;

// Creates the tables in a new database and brings an older one up to the current version. Several server
// instances may start at once: the first to take the migration lock migrates, the others wait for it and
// then find nothing left to do. schema_versions holds one row per step applied.
void migratePostgres(PgConnection& db);

} // namespace anvilserver
