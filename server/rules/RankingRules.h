#pragma once

#include "JsonWriter.h"

namespace anvilserver {

struct RequestContext;

// The leaderboards: power (hero strength), weekly (gold won in battle this week), stage (dungeons
// cleared) and total (multiplayer wins); and the operator's notice.
int ruleRankSummary(RequestContext& ctx, JsonWriter& out);
int ruleRankings(RequestContext& ctx, JsonWriter& out);

} // namespace anvilserver
