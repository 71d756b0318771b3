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

// The end request's check text for one player, before scrambling.
std::string multiplayCheckText(const ServerConfig& config, std::int64_t gameId, std::int64_t mpidx, int hit,
                               int dmg);

} // namespace anvilserver
