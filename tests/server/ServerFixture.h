#pragma once

#include "GameServer.h"

#include <httplib.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace anvilserver::test {

// One client of the game server: keeps the session cookie like the engine's HTTP client does.
class GameClient
{
public:
    explicit GameClient(int port);

    // Posts the body and returns the reply parsed as JSON (percent-decoded first unless plain).
    rapidjson::Document post(const std::string& path, const std::string& body, bool plain = false);
    std::string postRaw(const std::string& path, const std::string& body);

    // Registers (or logs in) the device with this guest id; returns the player's index.
    int login(const std::string& guestId, const std::string& extra = "");
    std::string identity() const; // "useridx=…&guestidx=…"

    int userIdx = -1;
    std::string guestId;
    std::string cookie;

private:
    httplib::Client m_http;
};

// A server on 127.0.0.1 with an ephemeral port over a fresh database in a temporary directory.
class ServerFixture
{
public:
    // `adjust` may change the rules before the server starts; `roomsRedis` gives it a room service.
    explicit ServerFixture(const std::function<void(ServerConfig&)>& adjust = {}, FrontLimits front = {},
                           const std::string& roomsRedis = {});
    ~ServerFixture();

    GameClient client() const { return GameClient(m_port); }
    int port() const { return m_port; }
    std::size_t openConnections() const { return m_server->openConnections(); }
    std::size_t idleConnections() const { return m_server->idleConnections(); }
    const std::string& databasePath() const { return m_dbPath; }
    const ServerConfig& config() const { return m_server->config(); }
    const GameData& data() const { return m_server->data(); }
    GameServer& game() { return *m_server; }

    // The server's clock: starts at the real time (the operator command stamps mail with it) and then
    // moves only when told.
    void advance(std::int64_t seconds) { m_now += seconds; }
    // Moves the clock up to the real time, so that what the operator command stamped a moment ago (a
    // coupon's start) is not in the server's future when a second boundary passed in between.
    void catchUpWithRealTime() { m_now = std::max<std::int64_t>(m_now, std::time(nullptr)); }
    std::int64_t now() const { return m_now; }

    // Direct access to the database for setting up and checking state.
    std::int64_t scalar(const std::string& sql);
    void execute(const std::string& sql);

private:
    std::filesystem::path m_dir;
    std::string m_dbPath;
    std::unique_ptr<GameServer> m_server;
    std::thread m_thread;
    int m_port = -1;
    std::atomic<std::int64_t> m_now{0};
};

// The server program in a child process, for what only a process shows (its exit, its memory).
class ServerProcess
{
public:
    // Starts `anvilcrest-server --listen 127.0.0.1:0 --db DB --config …` plus `extra`; with `asUser` set
    // (and this process root) the child first becomes that user. Waits until it listens or ends.
    explicit ServerProcess(const std::string& databasePath, const std::vector<std::string>& extra = {},
                           int asUser = -1);
    ~ServerProcess(); // stops it if it still runs

    int port() const { return m_port; }                    // 0 when it did not start listening
    const std::string& output() const { return m_output; } // what it wrote to stderr until then
    int wait();                         // its exit status (bounded: -1 when it has not ended after a minute)
    void killNow();                     // SIGKILL: gone at once, nothing of it runs to its end
    std::string killAndCollectOutput(); // killNow(), then all it wrote to stderr
    long memoryKb(const char* field) const; // VmRSS, VmHWM … from /proc

private:
    int m_pid = -1;
    int m_port = 0;
    FILE* m_errors = nullptr;
    std::string m_output;
};

// Polls `done` every 20 ms, at most for `limit`.
template <typename Done> bool eventually(Done done, std::chrono::milliseconds limit)
{
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// A raw client connection, for what a well-behaved HTTP client never does.
class Socket
{
public:
    explicit Socket(int port);
    ~Socket();
    Socket(Socket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Socket& operator=(Socket&&) = delete;

    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    bool send(std::string_view bytes);
    std::string readAll(); // everything until the server closes (or the receive time-out)
    // Sends a request's headers announcing a body and waits for the server's "100 Continue": from then on
    // the server holds the connection as busy, reading the body.
    bool startRequest();
    // True once the server has closed its side (nothing pending is read).
    bool closedByServer() const;

private:
    int m_fd = -1;
};

// Up to `count` connections, fewer when one cannot connect.
std::vector<Socket> openMany(int port, int count);

// `count` server programs on one database started at the same moment (they migrate its schema together);
// throws std::runtime_error with its output when one does not start.
std::vector<std::unique_ptr<ServerProcess>> startServerProcesses(int count, const std::string& databasePath,
                                                                 const std::vector<std::string>& extra);

// The client's percent-encoding, for building bodies.
std::string encode(const std::string& text);
std::string scrambledCheck(const std::string& text, const ServerConfig& config);

} // namespace anvilserver::test
