#pragma once

#include "JsonWriter.h"

namespace anvilserver {

struct RequestContext;

// Gold bought in a store: the receipt text must carry the pack's price and be signed by the store
// (Ed25519 under its public key, base64); each receipt credits once (977) and the starter pack sells once
// per player (978).
int ruleStoreCharge(RequestContext& ctx, JsonWriter& out);
// The rewarded-video and app-install rewards: "receipt_txid" must unscramble to the player's guest id
// followed by a time within the configured window, and each value is accepted once.
int ruleAdReward(RequestContext& ctx, JsonWriter& out);
int ruleInstallReward(RequestContext& ctx, JsonWriter& out);

} // namespace anvilserver
