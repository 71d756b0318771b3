#pragma once

#include "JsonWriter.h"
#include "StoreReceipts.h"

namespace anvilserver {

struct RequestContext;

// Gold bought in a store: the receipt must verify as its store signs it (see StoreReceipts.h) and name the
// product of the pack at the request's price, so that a cheap pack's receipt cannot pay for a dear one;
// each purchase credits once (977), a refunded one never, and the starter pack sells once per player (978).
// Every refusal is kept with its reason for the operators.
int ruleStoreCharge(Store store, RequestContext& ctx, JsonWriter& out);
// The charge endpoint of one store build.
template <Store store> int ruleChargeIn(RequestContext& ctx, JsonWriter& out)
{
    return ruleStoreCharge(store, ctx, out);
}
// Whether `rule` is one of the store charges (they judge receipts, which the metrics count).
bool isStoreCharge(int (*rule)(RequestContext&, JsonWriter&));
// The rewarded-video and app-install rewards: "receipt_txid" must unscramble to the player's guest id
// followed by a time within the configured window, and each value is accepted once.
int ruleAdReward(RequestContext& ctx, JsonWriter& out);
int ruleInstallReward(RequestContext& ctx, JsonWriter& out);

} // namespace anvilserver
