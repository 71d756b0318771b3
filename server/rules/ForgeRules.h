#pragma once

#include "JsonWriter.h"

namespace anvilserver {

struct RequestContext;

// Upgrade, enchant and purchase of equipment. Refusals the client explains to the player come back as
// negative "success" codes inside a result-100 reply: −1 short of gold, −2 at the best class or
// enchant (purchase: already owned), −3 no protection ticket, −4 the piece is not owned.
int ruleUpgrade(RequestContext& ctx, JsonWriter& out);
int ruleEnchant(RequestContext& ctx, JsonWriter& out);
int ruleBuyEquip(RequestContext& ctx, JsonWriter& out);

} // namespace anvilserver
