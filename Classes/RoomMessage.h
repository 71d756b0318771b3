#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The short JSON texts the players of a multiplayer room send each other
// through the host, and the check texts that authenticate reported damage.
namespace RoomMessage {

enum Type
{
    kJoin = 1,
    kGameCreated = 10,
    kStart = 11,
    kResult = 12,
    kHit = 20,
    kFinal = 21,
};

// Every key a message can carry, with the value a missing or mistyped key takes.
struct Fields
{
    std::string mpid, name, check;
    int64_t mpidx = 0, start = 0, winner1 = 0, winner2 = 0, winner3 = 0;
    int type = 0, attr = 0, item = 0, gameid = 0, level = 0, win = 0, dmg = 0, hidx = 0, hit = 0;
    int image = 1;
    int ready = 3;
    int gamelen = 30;
    int reward = 10000;
};

// Nothing when the text is not a JSON object.
std::optional<Fields> parse(const std::string& text);

// A multiplayer id as a number: its decimal text read as a signed 64-bit
// value; 0 when it is not one.
int64_t idNumber(const std::string& mpid);

// The sender's id and the message-specific values; see the format of each type.
std::string join(const std::string& mpid, const std::string& name, int attr, int item, int level, int win);
std::string gameCreated(const std::string& mpid, int gameId, int attr, int image);
std::string start(const std::string& mpid, int gameId, int ready, int gameLength);
std::string result(const std::string& mpid, int64_t winner1, int64_t winner2, int64_t winner3, int reward);
// Types 20 (hit) and 21 (final), with the check text of hitCheck.
std::string hit(int type, const std::string& mpid, int dmg, int hit, int hidx, long time,
                const std::string& check);

// The check text of a hit message, scrambled and percent-encoded.
std::string hitCheck(int64_t mpidx, int hit, int dmg, int hidx, long time, int gameId);
// The check text of one player's line in the end request, scrambled and percent-encoded.
std::string endCheck(int64_t mpidx, int hit, int dmg, int gameId);

} // namespace RoomMessage
