#pragma once

namespace anvilserver {

class Database;

// Creates the tables on a new database and brings an older one up to the current version
// (PRAGMA user_version counts the steps applied).
void migrateSchema(Database& db);

} // namespace anvilserver
