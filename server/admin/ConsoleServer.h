#pragma once

#include "HttpFront.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace anvilserver {

class GameServer;

struct ConsoleOptions
{
    std::filesystem::path webDir;           // the page's static files, served as they are
    std::int64_t sessionSeconds = 8 * 3600; // a sign-in lasts a working day
};

// The operator listener: the console's page, its JSON API (signed-in operators only, a CSRF token on every
// change) and /metrics, beside the game's listener and on the same database.
class ConsoleServer
{
public:
    ConsoleServer(GameServer& game, ConsoleOptions options);

    int bind(const std::string& host, int port); // port 0 picks one; returns the port, or -1
    void run();                                  // serves until stop()
    void stop();

private:
    HttpReply handle(const HttpRequest& request);
    HttpReply staticFile(const std::string& path) const;
    HttpReply api(const HttpRequest& request);
    HttpReply signIn(const HttpRequest& request);
    // Seconds the address must still wait before it may try again (0: it may).
    std::int64_t signInWait(const std::string& peer, std::int64_t now);
    void signInFailed(const std::string& peer, std::int64_t now);

    struct Failures
    {
        int count = 0;
        std::int64_t last = 0;
    };

    GameServer& m_game;
    ConsoleOptions m_options;
    std::mutex m_failuresMutex;
    std::map<std::string, Failures> m_failures; // by client address
    HttpFront m_front;                          // last: its threads stop before what they use goes away
};

} // namespace anvilserver
