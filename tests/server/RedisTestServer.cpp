#include "RedisTestServer.h"

#include "PgTestCluster.h"

#include <unistd.h>

#include <cstdlib>
#include <random>

namespace anvilserver::test {
RedisTestServer& RedisTestServer::get()
{
    static RedisTestServer server;
    return server;
}

RedisTestServer::RedisTestServer()
    : m_dir("/tmp/anvil-redis-" + std::to_string(std::random_device{}())),
      m_uri(runScript(std::string(ANVIL_REDIS_SCRIPT) + " start " + m_dir + " " + std::to_string(getpid())))
{
}

RedisTestServer::~RedisTestServer()
{
    std::system((std::string(ANVIL_REDIS_SCRIPT) + " stop " + m_dir + " >/dev/null 2>&1").c_str());
}

void RedisTestServer::down()
{
    runScript(std::string(ANVIL_REDIS_SCRIPT) + " down " + m_dir);
}

void RedisTestServer::up()
{
    runScript(std::string(ANVIL_REDIS_SCRIPT) + " up " + m_dir);
}

std::string RedisTestServer::cli(const std::string& args) const
{
    return runScript("redis-cli -u " + m_uri + " " + args);
}

} // namespace anvilserver::test
