#pragma once

// The operator console's side of the storage: operator accounts and sessions, player summaries and
// histories, purchases, coupons, the audit trail, and the interface each backend implements for it.

#include "PlayerStore.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace anvilserver {

enum class OperatorRole
{
    Support, // reads everything, sends mail
    Admin,   // everything
};

struct OperatorAccount
{
    std::int64_t id = 0;
    std::string name;
    OperatorRole role = OperatorRole::Support;
    std::string passwordHash; // the encoded slow hash (see PasswordHash.h); never the password
};

// A signed-in operator, found by the hash of the session token their cookie carries.
struct ConsoleSession
{
    std::int64_t operatorId = 0;
    std::string name;
    OperatorRole role = OperatorRole::Support;
    std::int64_t expires = 0;
};

struct PlayerSummary
{
    std::int64_t id = 0;
    std::string guestId, userId, name;
    std::int64_t coin = 0, lastSeen = 0;
};

// How much of a guest id the console shows (the game's login takes the guest id alone, so it is never
// shown whole): its first and last few characters, and those only of one long enough to keep most of it
// hidden. A search matches a guest id in part only by what is shown.
constexpr std::size_t kGuestIdShownChars = 4;
constexpr std::size_t kGuestIdShortestShown = 16;

struct PurchaseTotals
{
    std::int64_t credited = 0, refused = 0;
};

// One movement of a player's gold, newest first: purchases, upgrades, battles, mail, … by its reason.
struct HistoryEntry
{
    std::int64_t id = 0, time = 0;
    std::string reason;
    std::int64_t delta = 0, balance = 0;
};

// A store receipt as the charge endpoints judged it. `result` is 100 for a credited receipt, otherwise the
// refusal (970 bad receipt, 977 replayed, 978 starter pack already taken) with its reason; 0 for a refund a
// store reported of a purchase never credited here (no player, no price).
struct PurchaseEntry
{
    std::int64_t time = 0, playerId = 0;
    int price = 0, result = 0;
    std::string receiptHash;
    std::string store, orderId, reason;
    // The refund of a credited purchase (refunded 0: none): the gold taken back, the rest owed, who said so.
    std::int64_t refunded = 0, goldTaken = 0, debtAdded = 0;
    std::string refundSource;
};

struct CouponEntry
{
    std::string code;
    Coupon coupon;
};

// One operator action, as the append-only audit table keeps it. `before` and `after` are JSON texts.
struct AuditEntry
{
    std::int64_t id = 0, time = 0;
    std::string operatorName, action;
    std::int64_t playerId = 0; // 0: no single player
    std::string before, after;
};

struct GoldHour
{
    std::int64_t hour = 0; // seconds since the epoch of the hour's start
    std::int64_t in = 0, out = 0;
};

// What the operator console reads and writes, inside the caller's transaction (with the PlayerStore of the
// same transaction beside it). Each backend implements it once; the console's handlers never see a query.
class ConsoleStore
{
public:
    virtual ~ConsoleStore() = default;

    // Operators. addOperator returns false when the name is taken.
    virtual bool addOperator(const std::string& name, OperatorRole role, const std::string& passwordHash,
                             std::int64_t now) = 0;
    virtual std::optional<OperatorAccount> operatorNamed(const std::string& name) = 0;
    // A new password ends the operator's sessions; false when there is no such operator.
    virtual bool setOperatorPassword(const std::string& name, const std::string& passwordHash) = 0;

    // Console sessions, by the hash of their token; expired ones are removed when a new one opens.
    virtual void openConsoleSession(const std::string& tokenHash, std::int64_t operatorId, std::int64_t now,
                                    std::int64_t expires) = 0;
    virtual std::optional<ConsoleSession> consoleSession(const std::string& tokenHash, std::int64_t now) = 0;
    virtual void closeConsoleSession(const std::string& tokenHash) = 0;

    // Players by whatever the game shows of them: the index, the name (or part of it, in any case), the user
    // id, or the guest id's shown start or end, compared with `query`'s own start and end: both must
    // match when `bothEnds` (a whole guest id, or one as the console shows it), else either.
    virtual std::vector<PlayerSummary> findPlayers(const std::string& query, bool bothEnds, int limit) = 0;
    // Players whose index, name or user id is exactly `id`, at most `limit` of them.
    virtual std::vector<PlayerSummary> playersNamed(const std::string& id, int limit) = 0;
    virtual int playerCount() = 0;
    virtual std::vector<HistoryEntry> playerHistory(std::int64_t playerId, int offset, int limit) = 0;

    // Purchases, newest first, with the refusals the charge rules record: everyone's, or one player's.
    virtual std::vector<PurchaseEntry> purchases(std::optional<std::int64_t> playerId, int offset,
                                                 int limit) = 0;
    virtual PurchaseTotals purchaseTotals() = 0;

    // Suspending a player (false: suspended already) and restoring one (the suspension lifted; none when
    // the player was not suspended).
    virtual bool suspend(std::int64_t playerId, const Suspension& suspension) = 0;
    virtual std::optional<Suspension> restore(std::int64_t playerId) = 0;

    // Mail to every player; returns how many received it.
    virtual int mailEveryone(const MailEntry& mail, std::int64_t now) = 0;

    // Coupons; addCoupon returns false when the code exists.
    virtual bool addCoupon(const std::string& code, const Coupon& coupon) = 0;
    virtual std::vector<CouponEntry> coupons() = 0;

    // Returns the new notice's id.
    virtual std::int64_t setNotice(const std::string& textEn, const std::string& textKr,
                                   std::int64_t now) = 0;

    // A change's request id (the id of the form submission it carries out), claimed in the change's own
    // transaction. False when the operator's request of that id was carried out before; its reply is then
    // in `reply`. Ids older than a day are forgotten.
    virtual bool claimRequest(std::int64_t operatorId, const std::string& requestId, std::int64_t now,
                              std::string& reply) = 0;
    virtual void finishRequest(std::int64_t operatorId, const std::string& requestId,
                               const std::string& reply) = 0;

    // The audit trail: appended to, never changed.
    virtual void appendAudit(const AuditEntry& entry) = 0;
    virtual std::vector<AuditEntry> audit(int offset, int limit) = 0;

    // Live figures.
    virtual int runningGames(std::int64_t startedSince) = 0;
    virtual std::vector<GoldHour> goldPerHour(std::int64_t since) = 0;
};

} // namespace anvilserver
