#pragma once

// The game's side of the storage: the records the rules keep beside a player's row (fights, mail,
// coupons, receipts, refunds, multiplayer games, suspensions, rankings, notices), and the interface
// each backend implements for the rules.

#include "Player.h"
#include "StorageError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace anvilserver {

// A dungeon fight in progress.
struct StoredFight
{
    int dungeon = 0;
    int wave = 1; // 1-based; length + 1 once the dungeon is complete
    std::int64_t enemyHp = 0;
    std::int64_t lastReport = 0;
};

struct MailEntry
{
    std::int64_t id = 0;
    std::string sender, msg, msgkr;
    std::int64_t itemType = 0, itemCount = 0;
};

struct Coupon
{
    std::string event;
    std::int64_t itemType = 0, itemCount = 0;
    std::int64_t starts = 0, expires = 0;
    std::int64_t maxUses = 0, uses = 0;
};

// A store receipt as the charge rules credited it. The hash is the once-only key of the purchase in its store
// (see ChargeRules.h); `coin`, `abpotion` and `hearts` are what it gave, which a refund takes back.
struct CreditedReceipt
{
    std::string receiptHash;
    std::int64_t playerId = 0;
    int price = 0;
    std::string store, orderId, productId;
    std::int64_t coin = 0;
    int abpotion = 0, hearts = 0;
};

// A receipt the charge rules refused: the result code and, for the operators, why.
struct ChargeRefusal
{
    std::string receiptHash;
    std::int64_t playerId = 0;
    int price = 0, result = 0;
    std::string store, orderId, reason;
};

// A refund a store reported (or an operator imported), of the purchase with that receipt hash. A refund of a
// purchase that was never credited names no player and takes nothing; it refuses the receipt if it comes.
struct Refund
{
    std::string receiptHash, store, orderId;
    std::optional<std::int64_t> playerId;
    std::int64_t coinTaken = 0, debtAdded = 0;
    std::string source; // who reported it: the store's notice, or the operator who imported it
};

struct MultiplayGame
{
    std::int64_t id = 0, masterId = 0;
    int monster = 0;
    std::int64_t created = 0, started = 0;
    bool judged = false;
    int reward = 0;
};

struct MultiplaySeat
{
    int slot = 0;
    std::int64_t playerId = 0;
    int item = 0;
    bool checkedIn = false;
    std::int64_t damage = 0;
    bool won = false;
    std::int64_t paid = 0; // what a winner was paid (the daily caps may cut the reward)
};

// An operator's suspension of a player: while it lasts, every request of the player is refused.
struct Suspension
{
    std::int64_t since = 0;
    std::string operatorName, reason;
};

// The scores the rankings order players by.
enum class Board
{
    Power,
    Stage,
    MultiplayWins,
};

struct BoardRow
{
    std::string name, mpid;
    std::int64_t grade = 0, score = 0;
};

struct Notice
{
    std::int64_t id = 0;
    std::string textEn, textKr;
};

// Everything the rules read and write, inside the caller's transaction. Each backend implements it once;
// the rules never see a query. Methods that record a "once" fact return false when it was already
// recorded, so that the database, not a check in memory, decides.
class PlayerStore
{
public:
    virtual ~PlayerStore() = default;

    // Players
    virtual std::optional<Player> byId(std::int64_t id) = 0;
    virtual std::optional<Player> byGuestId(const std::string& guestId) = 0;
    virtual std::optional<Player> byMpid(const std::string& mpid) = 0;
    // The player whose kingdom name has this key (its lower-case form).
    virtual std::optional<Player> byNameKey(const std::string& nameKey) = 0;
    // A new row with its id and multiplayer id, every other value at the table's default.
    virtual Player create(const std::string& guestId, const std::string& userId, std::int64_t now) = 0;
    // Writes the row, the changed pieces and the pending ledger entries. `loaded`, the player as this
    // transaction read it (or null), lets a save that would change nothing be skipped.
    virtual void save(Player& player, const Player* loaded, std::int64_t now) = 0;
    // True when save() would write nothing: the request changed nothing, in the same second as the last
    // save.
    virtual bool savesNothing(const Player& player, const Player& loaded, std::int64_t now) const = 0;
    virtual bool nameTaken(const std::string& nameKey) = 0;
    virtual void setNameKey(std::int64_t playerId, const std::string& nameKey) = 0;
    virtual void recordFlag(std::int64_t playerId, std::int64_t flag, std::int64_t now) = 0;
    // Operators suspend and restore players (ConsoleStore); the rules only ask.
    virtual std::optional<Suspension> suspension(std::int64_t playerId) = 0;

    // Sessions, by the hash of their token. Opening one ends the player's earlier ones and expired ones.
    virtual void openSession(const std::string& tokenHash, std::int64_t playerId, std::int64_t now,
                             std::int64_t expires) = 0;
    virtual std::optional<std::int64_t> sessionOwner(const std::string& tokenHash, std::int64_t now) = 0;

    // Dungeon fights
    virtual std::optional<StoredFight> fight(std::int64_t playerId) = 0;
    virtual void saveFight(std::int64_t playerId, const StoredFight& fight) = 0;
    virtual void endFight(std::int64_t playerId) = 0; // also forgets the fight's credited reports
    // A damage report (its fields as text) credited in the player's fight: false when the fight credited
    // the same report before.
    virtual bool recordCreditedReport(std::int64_t playerId, const std::string& report) = 0;

    // Purchases and rewards
    virtual bool receiptSeen(const std::string& receiptHash) = 0;
    virtual bool boughtAtPrice(std::int64_t playerId, int price) = 0;
    virtual void recordReceipt(const CreditedReceipt& receipt, std::int64_t now) = 0;
    virtual std::optional<CreditedReceipt> creditedReceipt(const std::string& receiptHash) = 0;
    // A receipt the charge rules refused (kept for the operators).
    virtual void recordChargeRefusal(const ChargeRefusal& refusal, std::int64_t now) = 0;
    // False when the purchase was refunded before: a refund counts once.
    virtual bool recordRefund(const Refund& refund, std::int64_t now) = 0;
    virtual bool refunded(const std::string& receiptHash) = 0;
    virtual bool recordRewardTxid(const std::string& txidHash, std::int64_t playerId, const char* kind,
                                  std::int64_t now) = 0;

    // Mail: what arrived after `keptSince` and was not received yet counts.
    virtual int unreadMail(std::int64_t playerId, std::int64_t keptSince) = 0;
    virtual void pruneMail(std::int64_t playerId, std::int64_t keptSince) = 0;
    virtual std::vector<MailEntry> newestMail(std::int64_t playerId, int limit) = 0;
    // One letter (`only`) or all of them.
    virtual std::vector<MailEntry> unreceivedMail(std::int64_t playerId, std::int64_t keptSince,
                                                  std::optional<std::int64_t> only) = 0;
    virtual void markReceived(std::int64_t mailId) = 0;
    virtual void sendMail(std::int64_t playerId, const MailEntry& mail, std::int64_t now) = 0;

    // Coupons
    virtual std::optional<Coupon> coupon(const std::string& code) = 0;
    virtual bool couponUsedBy(const std::string& code, std::int64_t playerId) = 0;
    virtual bool eventUsedBy(const std::string& event, std::int64_t playerId) = 0;
    virtual void recordCouponUse(const std::string& code, const std::string& event, std::int64_t playerId,
                                 std::int64_t now) = 0;

    // Multiplayer games
    virtual std::optional<MultiplayGame> game(std::int64_t gameId) = 0;
    // The unjudged games the player has checked in to (a master checks in by creating the game).
    virtual std::vector<MultiplayGame> checkedInGamesOf(std::int64_t playerId) = 0;
    virtual std::vector<MultiplaySeat> seats(std::int64_t gameId) = 0; // by slot
    virtual std::int64_t createGame(std::int64_t masterId, int monster, std::int64_t now) = 0;
    virtual void addSeat(std::int64_t gameId, const MultiplaySeat& seat) = 0;
    virtual bool checkIn(std::int64_t gameId, std::int64_t playerId, int item) = 0; // false: not seated
    virtual void startGame(std::int64_t gameId, std::int64_t now) = 0;
    virtual void recordSeatResult(std::int64_t gameId, const MultiplaySeat& seat) = 0;
    virtual void judgeGame(std::int64_t gameId, int reward) = 0;
    virtual bool closeSeat(std::int64_t gameId, std::int64_t playerId) = 0; // false: not seated
    // What the player was paid for wins in games started at or after `since`; and what either of two
    // players was paid in the games where both had checked in.
    virtual std::int64_t multiplayPaid(std::int64_t playerId, std::int64_t since) = 0;
    virtual std::int64_t multiplayPairPaid(std::int64_t first, std::int64_t second, std::int64_t since) = 0;

    // Rankings and notices: the players other than `playerId` strictly ahead of `score` (this week's
    // score, for the weekly one), and the ten best, best first (the older player first among equals).
    virtual int playersAhead(Board board, std::int64_t score, std::int64_t playerId) = 0;
    virtual int weeklyPlayersAhead(std::int64_t score, int week, std::int64_t playerId) = 0;
    virtual std::vector<BoardRow> topTen(Board board) = 0;
    virtual std::optional<Notice> latestNotice() = 0;
    virtual std::int64_t latestNoticeId() = 0;
};

} // namespace anvilserver
