#pragma once

#include <cstdint>
#include <string>

namespace anvilserver::test {

// The throw-away PostgreSQL cluster of this test program (tools/pg-cluster.sh): started on first use,
// stopped and removed when the program ends. Each test takes a database of its own in it.
class PgTestCluster
{
public:
    // The program's cluster; throws std::runtime_error saying why when it cannot start.
    static PgTestCluster& get();
    // Set when PostgreSQL's tests are to run: ANVIL_TEST_BACKEND=postgresql.
    static bool wanted();

    std::string newDatabase();                       // an empty database's URI
    const std::string& uri() const { return m_uri; } // the cluster's own database

    ~PgTestCluster();
    PgTestCluster(const PgTestCluster&) = delete;
    PgTestCluster& operator=(const PgTestCluster&) = delete;

private:
    PgTestCluster();

    std::string m_dir, m_uri;
    int m_databases = 0;
};

// Runs a shell command; returns what it printed, without the last line end. Throws std::runtime_error
// when it fails.
std::string runScript(const std::string& command);

// SQL run on a database by URI, for setting up and checking state (texts are the tests' own).
std::int64_t pgScalar(const std::string& uri, const std::string& sql); // -1 when there is no row
void pgExecute(const std::string& uri, const std::string& sql);

} // namespace anvilserver::test
