#pragma once

#include "StoreReceipts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace anvilserver {

class ConsoleStore;
class PlayerStore;
struct StoreSettings;

// A refund a store reported, or an operator imported: the purchase by its once-only key.
struct RefundOrder
{
    std::string key; // as StoreReceipts.h makes it
    std::string store, orderId;
    std::string source; // who reported it, for the refunds table and the audit trail
};

// What a store's notice asks. The store reads only the HTTP status: 200 ends its retries, anything else makes
// it send the notice again later, so a notice that can never be taken is answered 200 as well.
struct StoreNotice
{
    int status = 200; // 200 taken, 400 not a notice, 401 not the store's (a forgery, or another key)
    std::string why;  // what the log says of a notice refused or set aside
    std::optional<RefundOrder> refund;
};

// App Store Server Notifications V2: {"signedPayload": JWS}, signed as the transactions are; REFUND and
// REVOKE carry the refunded transaction, signed again.
StoreNotice readAppStoreNotice(const StoreSettings& settings, std::string_view body, std::int64_t now);
// Google Play's real-time developer notifications, pushed by a Pub/Sub subscription that authenticates with
// the configured bearer token: a voided one-time purchase is a refund.
StoreNotice readGooglePlayNotice(const StoreSettings& settings, std::string_view body,
                                 std::string_view authorization);
// Google Play's voided purchases list (the androidpublisher API's purchases.voidedpurchases.list reply, or
// its "voidedPurchases" array alone), for an operator to import. Throws std::runtime_error naming what is
// wrong.
std::vector<RefundOrder> readVoidedPurchases(std::string_view json, const std::string& source);

enum class RefundOutcome
{
    Applied,         // the purchase's gold (and tickets) taken back, the rest owed
    Repeated,        // refunded before: nothing changes
    UnknownPurchase, // never credited here: kept, so that its receipt is refused if it comes
};

// Takes a refunded purchase back from its player, in the caller's transaction: the gold it credited, down
// to 0 and the rest owed as debt (paid by the next gold earned), and its tickets as far as they remain;
// recorded once per purchase and in the audit trail.
RefundOutcome applyRefund(PlayerStore& players, ConsoleStore& console, const RefundOrder& order,
                          std::int64_t now);

} // namespace anvilserver
