#pragma once

#include "DatabasePool.h"
#include "Endpoint.h"
#include "GameData.h"
#include "ServerConfig.h"
#include "WriteQueue.h"

#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace anvilserver {

struct ServerOptions
{
    std::string databasePath;
    int threads = 64; // one per concurrent keep-alive connection, each with its own read-only connection
    bool logRequests = false;
};

// The HTTP side: every endpoint under /ancrx_service, each request one transaction.
class GameServer
{
public:
    GameServer(ServerConfig config, GameData data, ServerOptions options);
    ~GameServer();

    int bindToAnyPort(const std::string& host); // returns the port, or -1
    bool bind(const std::string& host, int port);
    bool listenAfterBind(); // blocks until stop()
    void stop();

    // The clock; tests move it to check time rules without waiting.
    void setClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }

    const ServerConfig& config() const { return m_config; }
    const GameData& data() const { return m_data; }

private:
    void handle(const Endpoint& endpoint, const httplib::Request& request, httplib::Response& response);
    std::string runEndpoint(const Endpoint& endpoint, const httplib::Request& request,
                            std::string& setCookie);
    void widenBacklog();

    ServerConfig m_config;
    GameData m_data;
    ServerOptions m_options;
    WriteQueue m_writes; // every write, one connection, shared commits
    DatabasePool m_pool; // read snapshots, side by side
    std::unique_ptr<httplib::Server> m_http;
    int m_listenSocket = -1; // the socket httplib bound, seen through its socket-options hook
    std::function<std::int64_t()> m_clock;
};

} // namespace anvilserver
