#pragma once

#include "Datastore.h"
#include "Endpoint.h"
#include "GameData.h"
#include "HttpFront.h"
#include "Metrics.h"
#include "RateLimiter.h"
#include "PageFiles.h"
#include "RoomEndpoint.h"
#include "RoomService.h"
#include "ServerConfig.h"
#include "StorageFailureLog.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace anvilserver {

struct ServerOptions
{
    std::string databasePath;
    int threads = 64; // threads of the front, which run the rules; each has its own read snapshot
    bool logRequests = false;
    FrontLimits front;  // its worker count is `threads`
    std::string webDir; // the browser game's page folder, served under /play/; empty: none
    // The rules' random draws start from this seed (tests that compare two runs); none: unpredictable.
    std::optional<std::uint64_t> randomSeed;
    // Redis for the real-time rooms (redis://HOST:PORT); empty: the room endpoint answers 503.
    std::string roomsRedis;
};

// The HTTP side: every endpoint under /ancrx_service, each request one transaction.
class GameServer
{
public:
    GameServer(ServerConfig config, GameData data, ServerOptions options);
    ~GameServer();

    int bindToAnyPort(const std::string& host);  // returns the port, or -1
    int bind(const std::string& host, int port); // port 0 picks one; returns the port, or -1
    bool listenAfterBind();                      // blocks until stop()
    void stop();
    void stopOnSignals(); // SIGINT and SIGTERM stop the server

    // The clock; tests move it to check time rules without waiting.
    void setClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }

    std::size_t openConnections() const { return m_front.openConnections(); }
    std::size_t idleConnections() const { return m_front.idleConnections(); }
    // What the operator console shares with the game: the same database (and so the same writer) and
    // what the endpoints answered.
    Datastore& store() { return *m_store; }
    const ServerMetrics& metrics() const { return m_metrics; }
    std::int64_t now() const { return m_clock(); }
    const ServerConfig& config() const { return m_config; }
    const GameData& data() const { return m_data; }
    // The room service, or null when this server has none.
    const rooms::RoomService* rooms() const { return m_rooms.get(); }

private:
    HttpReply handle(const HttpRequest& request);
    void upgrade(UpgradeRequest&& request);
    HttpReply refuse(std::string_view path, int status) const;
    HttpReply answer(const Endpoint& endpoint, const HttpRequest& request);
    HttpReply storeNotice(std::string_view path, const HttpRequest& request);
    std::string runEndpoint(const Endpoint& endpoint, const HttpRequest& request, std::string& setCookie,
                            int& result);
    const Endpoint* endpointAt(std::string_view path) const;

    ServerConfig m_config;
    GameData m_data;
    ServerOptions m_options;
    std::unique_ptr<Datastore> m_store;
    std::unordered_map<std::string_view, const Endpoint*> m_routes; // by path below /ancrx_service
    std::function<std::int64_t()> m_clock;
    PageFiles m_page;
    StorageFailureLog m_storageFailures;
    ServerMetrics m_metrics;
    RateLimiter m_limiter;
    std::unique_ptr<rooms::RoomService> m_rooms;
    std::unique_ptr<RoomEndpoint> m_roomEndpoint;
    HttpFront m_front; // last: its threads stop before what they use goes away
};

} // namespace anvilserver
