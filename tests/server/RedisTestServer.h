#pragma once

#include <string>

namespace anvilserver::test {

// The throw-away Redis of this test program (tools/redis-run.sh): started on first use, stopped and
// removed when the program ends (or, should it crash, once it is gone).
class RedisTestServer
{
public:
    // Throws std::runtime_error saying why when it cannot start.
    static RedisTestServer& get();

    const std::string& uri() const { return m_uri; }
    // Stops it as an operator would (what it holds is written out), and starts it again on the same port.
    void down();
    void up();
    // Runs redis-cli with `args` against it; returns what it printed.
    std::string cli(const std::string& args) const;

    ~RedisTestServer();
    RedisTestServer(const RedisTestServer&) = delete;
    RedisTestServer& operator=(const RedisTestServer&) = delete;

private:
    RedisTestServer();

    std::string m_dir, m_uri;
};

} // namespace anvilserver::test
