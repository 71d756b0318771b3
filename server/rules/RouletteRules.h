#pragma once

#include "JsonWriter.h"

namespace anvilserver {

struct RequestContext;

// Lucky pockets: bought in the packs of the roulette table with gold, spent one per spin on a prize
// drawn by weight.
int ruleBuyPockets(RequestContext& ctx, JsonWriter& out);
int ruleSpin(RequestContext& ctx, JsonWriter& out);

} // namespace anvilserver
