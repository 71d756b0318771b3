#pragma once

#include "RedisLink.h"
#include "RoomMetrics.h"
#include "ServerConfig.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace anvilserver::rooms {

// Who a connection speaks for: the player its session named, never what a frame says.
struct RoomIdentity
{
    std::string mpid;
    std::string name;
};

// One frame of a client, already checked by its connection (well-formed, within the limits, its sender
// the connection's player): what it asks for.
struct RoomRequest
{
    enum class Op
    {
        Quick,
        Create,
        Accept,
        Invitations,
        Send,
        Leave,
        Resume,
    };
    Op op = Op::Invitations;
    int players = 0;                   // quick, create
    std::vector<std::string> invitees; // create: the players' mpids
    std::string room;                  // accept (may be empty), resume
    std::string token, after;          // resume
    std::string text;                  // send
    std::uint64_t number = 0;          // send: the client's number for the message (0: none given)
    std::string name;                  // quick, create, accept: the player's kingdom name now
};

// A connection as the service sees it; the WebSocket session implements it. Called on the service's
// thread; each call hands its work to the connection's own.
class RoomPeer
{
public:
    virtual ~RoomPeer() = default;
    virtual void deliver(std::string frame) = 0;
    virtual void close(int code, std::string reason) = 0;
};

// A room holds this many players.
constexpr int kFewestPlayers = 2;
constexpr int kMostPlayers = 4;

// Close codes the service ends a connection with (the connection's own for bad frames are beside it).
constexpr int kCloseReplaced = 4000; // the seat was resumed on another connection
constexpr int kCloseIdle = 4008;     // in no room and silent for too long
constexpr int kCloseGoingAway = 1001;

// The rooms of this instance's players. Rooms, seats, queues and invitations live in Redis and are changed
// only by the functions of RoomLibrary.lua, so any instance serves any player of any room; this service
// keeps what is local: the connections, which rooms they are in, the subscriptions to those rooms'
// channels, and what each connection was last given. Everything here runs on the service's own thread;
// the public calls hand over to it.
class RoomService
{
public:
    RoomService(RoomSettings settings, RedisAddress redis);
    ~RoomService();
    RoomService(const RoomService&) = delete;
    RoomService& operator=(const RoomService&) = delete;

    void start();
    void stop();

    // Any thread. Whether this instance takes no more connections.
    bool full() const { return m_open.load() >= m_settings.maxConnections; }
    // A new connection: its number, or 0 when this instance takes no more.
    std::uint64_t open(std::shared_ptr<RoomPeer> peer, RoomIdentity who);
    void request(std::uint64_t connection, RoomRequest request);
    // The connection ended: a drop, unless it had left.
    void ended(std::uint64_t connection);

    const RoomSettings& settings() const { return m_settings; }
    RoomMetrics& metrics() { return m_metrics; }
    const RoomMetrics& metrics() const { return m_metrics; }
    bool redisConnected() const { return m_redisUp.load(); }

private:
    struct Entry; // a log entry of a room
    struct Connection;
    struct LocalRoom
    {
        std::set<std::uint64_t> members;
        bool open = false;
    };

    void greet(Connection& c);
    void next(Connection& c);
    void finish(Connection& c);
    void run(Connection& c, RoomRequest& r);
    void runQuick(Connection& c, const RoomRequest& r);
    void runCreate(Connection& c, const RoomRequest& r);
    void runAccept(Connection& c, const RoomRequest& r);
    void runInvitations(Connection& c);
    void runSend(Connection& c, const RoomRequest& r);
    void runLeave(Connection& c);
    void runResume(Connection& c, const RoomRequest& r);
    void refuse(Connection& c, const char* op, const std::string& why);
    // A function's refusal, or Redis away, told to the client: true when there was one.
    bool refused(Connection& c, const char* op, const RedisValue& reply);

    // `open`: the room is known to be complete (a resumed seat's).
    void enterRoom(Connection& c, const std::string& room, bool open = false);
    void leaveRoomHere(Connection& c);
    void catchUp(Connection& c);
    void deliver(Connection& c, const Entry& e, bool live);
    void onRoomEntry(const std::string& room, const std::string& payload);
    void onPlayerNotice(const std::string& mpid, const std::string& payload);
    void onSubscribed(const std::string& channel);
    void subscribe(const std::string& channel);
    void unsubscribe(const std::string& channel);

    void call(const char* function, std::vector<std::string> args, RedisLink::Callback done);
    void tick();
    Connection* find(std::uint64_t id);
    // This instance's connections of the player, for the rest of this job (only ended() removes one).
    std::vector<Connection*> connectionsOf(const std::string& mpid);
    std::string keepMs() const;

    RoomSettings m_settings;
    std::string m_instance; // this instance's id in Redis
    boost::asio::io_context m_io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    std::shared_ptr<RedisLink> m_redis, m_sub;
    boost::asio::steady_timer m_ticker;
    std::thread m_thread;
    RoomMetrics m_metrics;
    std::atomic<std::uint64_t> m_nextId{1};
    std::atomic<int> m_open{0};
    std::atomic<bool> m_redisUp{false};

    // The service's thread only:
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> m_connections;
    std::unordered_map<std::string, std::set<std::uint64_t>> m_byPlayer; // mpid -> connections
    std::unordered_map<std::string, std::uint64_t> m_byTicket;           // quick game ticket -> connection
    std::unordered_map<std::string, LocalRoom> m_rooms;                  // rooms with a connection here
    std::map<std::string, int> m_channels;                               // subscriptions and their users
    std::set<std::string> m_confirmed;                                   // subscriptions Redis confirmed
};

} // namespace anvilserver::rooms
