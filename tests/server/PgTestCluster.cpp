#include "PgTestCluster.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>

#include <unistd.h>

namespace anvilserver::test {
std::string runScript(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    if (pclose(pipe.release()) != 0)
        throw std::runtime_error("failed: " + command);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

namespace {

using Connection = std::unique_ptr<PGconn, void (*)(PGconn*)>;

Connection connect(const std::string& uri)
{
    Connection conn(PQconnectdb(uri.c_str()), PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("test connection: ") + PQerrorMessage(conn.get()));
    return conn;
}

std::unique_ptr<PGresult, void (*)(PGresult*)> exec(PGconn* conn, const std::string& sql)
{
    std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(conn, sql.c_str()), PQclear);
    auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("test SQL failed: " + std::string(PQerrorMessage(conn)) + " in " + sql);
    return result;
}

} // namespace

bool PgTestCluster::wanted()
{
    const char* backend = std::getenv("ANVIL_TEST_BACKEND");
    return backend && std::string(backend) == "postgresql";
}

PgTestCluster& PgTestCluster::get()
{
    static PgTestCluster cluster;
    return cluster;
}

// Below /tmp: the cluster's own user must be able to reach it.
PgTestCluster::PgTestCluster()
    : m_dir("/tmp/anvil-pg-" + std::to_string(std::random_device{}())),
      m_uri(runScript(std::string(ANVIL_PG_CLUSTER_SCRIPT) + " start " + m_dir + " " +
                      std::to_string(getpid())))
{
}

PgTestCluster::~PgTestCluster()
{
    std::system((std::string(ANVIL_PG_CLUSTER_SCRIPT) + " stop " + m_dir).c_str());
}

std::string PgTestCluster::newDatabase()
{
    const std::string name = "test_" + std::to_string(++m_databases);
    pgExecute(m_uri, "CREATE DATABASE " + name);
    return m_uri.substr(0, m_uri.rfind('/') + 1) + name;
}

std::int64_t pgScalar(const std::string& uri, const std::string& sql)
{
    auto conn = connect(uri);
    auto result = exec(conn.get(), sql);
    if (PQntuples(result.get()) < 1 || PQgetisnull(result.get(), 0, 0))
        return -1;
    const std::string value = PQgetvalue(result.get(), 0, 0);
    if (value == "t" || value == "f") // a comparison's boolean, as SQLite's 1 or 0
        return value == "t";
    return std::strtoll(value.c_str(), nullptr, 10);
}

void pgExecute(const std::string& uri, const std::string& sql)
{
    auto conn = connect(uri);
    exec(conn.get(), sql);
}

} // namespace anvilserver::test
