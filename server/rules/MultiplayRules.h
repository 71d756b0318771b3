#pragma once

#include "JsonWriter.h"

#include <cstdint>
#include <string>

namespace anvilserver {

struct RequestContext;
struct ServerConfig;

// /multiplay.php, by "type": 100 create (master), 200 check-in, 120 check result (master), 130 end
// and judging (master), 400 close. Winners are judged by verified damage only; booster items are paid
// at the end; every player who checked in gets a game counted as won or lost.
int ruleMultiplay(RequestContext& ctx, JsonWriter& out);

// The most one multiplayer hit deals, as the client rolls it: a draw of 9 to 11 times the element factor
// of the player's element against the monster's, the booster item's factor (item 1: 11/10, item 2:
// 12/10) and 11/10 for the strongest player, each step truncating, then doubled by a critical.
int maxMultiplayHit(int playerElement, int monsterElement, int item, bool strongest);

// The end request's check text for one player, before scrambling.
std::string multiplayCheckText(const ServerConfig& config, std::int64_t gameId, std::int64_t mpidx, int hit,
                               int dmg);

} // namespace anvilserver
