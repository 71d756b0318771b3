#pragma once

#include "JsonWriter.h"

#include <cstdint>

namespace anvilserver {

struct RequestContext;
struct ServerConfig;
struct HeroStats;

// /battle_v2.php: without hit/dmg/earned it starts a dungeon (one battle ticket) or continues the fight
// in progress; with them it is a damage report, checked against its check text and against what the
// hero can deal in the time since the last report, then credited.
int ruleBattle(RequestContext& ctx, JsonWriter& out);

// The check text the client builds for a damage report, before scrambling.
std::string battleCheckText(const ServerConfig& config, std::int64_t userIdx, int hit, int dmg, int earned);

// The most one hit can deal: the client's damage roll at its best, doubled for a critical, with the
// element advantage applied.
std::int64_t maxDamagePerHit(const HeroStats& hero, int enemyDef, int advantage, int advantageValue);

// At most the least one hit deals: the client's damage roll at its worst, without a critical, with a
// negative element advantage applied (a positive one only adds), one less for the rounding.
std::int64_t minDamagePerHit(const HeroStats& hero, int enemyDef, int advantage);

} // namespace anvilserver
