#pragma once

#include "ConsoleApi.h"
#include "HttpFront.h"
#include "SignInThrottle.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace anvilserver {

class GameServer;

struct ConsoleOptions
{
    std::filesystem::path webDir;           // the page's static files, served as they are
    std::int64_t sessionSeconds = 8 * 3600; // a sign-in lasts a working day
    // Host names (NAME or NAME:PORT) a proxy in front of the console reaches it by, besides the listener's
    // own address: requests for any other host are refused, so that no web page whose name was rebound
    // to this address can read or try anything.
    std::vector<std::string> publicNames;
    ConsoleRules rules;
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
    bool forThisConsole(const HttpRequest& request) const;
    HttpReply staticFile(const std::string& path) const;
    HttpReply api(const HttpRequest& request);
    HttpReply signIn(const HttpRequest& request);
    std::optional<ConsoleSession> sessionOf(const HttpRequest& request, std::int64_t now, std::string& token);
    std::string carryOut(const ConsoleAction& action, const Form& form, const ConsoleSession& session,
                         const std::string& csrf, std::int64_t now);

    GameServer& m_game;
    ConsoleOptions m_options;
    std::vector<std::string> m_hosts; // what the Host header may name, in lower case
    SignInThrottle m_throttle;
    HttpFront m_front; // last: its threads stop before what they use goes away
};

} // namespace anvilserver
