#pragma once

#include "Form.h"
#include "Player.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace anvilserver {

class PlayerStore;
class GameData;
struct ServerConfig;

// What a rule sees of one request: the checked form, the store inside the request's transaction, the
// tables, the clock and the authenticated player (absent only for the login, which finds the player
// itself).
struct RequestContext
{
    const Form& form;
    PlayerStore& players;
    const ServerConfig& config;
    const GameData& data;
    std::int64_t now;
    std::mt19937_64& random;
    std::string sessionCookie; // the cookie header's session token, empty when none was sent
    std::optional<Player> player;

    // Set by rules:
    bool withDocument = true;            // append the player document to the reply
    bool openSession = false;            // the login: open a session for the player and send its cookie
    std::optional<std::string> rawReply; // replaces the JSON object entirely (the script download)

    // Uniform integer from lo to hi, both included.
    int randomInt(int lo, int hi)
    {
        if (hi <= lo)
            return lo;
        return std::uniform_int_distribution<int>(lo, hi)(random);
    }
    // Uniform integer from 0 to n − 1 (0 when n < 2), for 64-bit totals.
    std::int64_t randomBelow(std::int64_t n)
    {
        return n < 2 ? 0 : std::uniform_int_distribution<std::int64_t>(0, n - 1)(random);
    }
    Player& me() { return *player; }
};

} // namespace anvilserver
