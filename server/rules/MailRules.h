#pragma once

#include "JsonWriter.h"

#include <cstdint>

namespace anvilserver {

struct RequestContext;

// The mailbox (mail expires after the configured days) and coupons, whose rewards arrive as mail.
// Item types: 1 gold, 2 roulette pockets, 3 protection tickets, 4 rubies, 5 battle tickets.
int ruleMailList(RequestContext& ctx, JsonWriter& out);
int ruleMailReceive(RequestContext& ctx, JsonWriter& out);
int ruleCoupon(RequestContext& ctx, JsonWriter& out);

// Mail created at or before this moment has expired.
std::int64_t mailKeptSince(const RequestContext& ctx);

} // namespace anvilserver
