#pragma once

#include "GameData.h"

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace anvilserver {

struct Item
{
    int level = 0; // 0: not owned
    int enchant = 0;
    Stats added;
    int attribute = 0;
    bool dirty = false;
    bool operator==(const Item&) const = default;
};

struct LedgerEntry
{
    std::string reason;
    std::int64_t delta = 0;
    std::int64_t balance = 0;
    bool operator==(const LedgerEntry&) const = default;
};

// The client keeps every counter of the record (tickets, pockets, rubies, scores, games) in an int: the
// server's stay within 0 … kCounterMax, a gain beyond it is cut as gold's is at its cap, and the players
// table's CHECK constraints hold the same bounds.
constexpr int kCounterMax = INT_MAX;
void addCounter(int& counter, std::int64_t amount);

// The ledger's reason for the part of a gain that paid a refund's debt.
constexpr const char* kDebtRepaid = "refund debt";

// One player's row and equipment as loaded for a request; the request changes it in memory and the
// store writes it back inside the same transaction.
class Player
{
public:
    std::int64_t id = 0;
    std::string guestId, userId = "EMPTY", name, mpid;
    int nameChanges = 0, clientType = 0;
    std::int64_t coin = 0, usedCoin = 0;
    std::int64_t goldDebt = 0; // gold a refund could not take back; the next gold earned pays it first
    int ruby = 0, abpotion = 0, rouletteTicket = 0, rouletteTotal = 0;
    int hearts = 0;
    std::int64_t heartChanged = 0;
    int stage = 0, cleared = 0, battled = 0;
    std::int64_t battleTime = 0;
    int upgraded = 0, successed = 0, failured = 0, enchanted = 0;
    int weeklyScore = 0, weeklyWeek = 0;
    int mpTotal = 0, mpWin = 0, mpLose = 0;
    std::string pushKey;
    bool pushEnabled = true, tutorialDone = false, installRewarded = false;
    std::int64_t noticeSeen = 0;
    int adDay = 0, adCount = 0;
    std::int64_t created = 0, saved = 0;
    int power = 0, grade = 1; // as last stored; the store derives them from the pieces when saving
    std::array<Item, kItemKinds> items;
    std::vector<LedgerEntry> ledger; // gold movements not yet written

    // Gold moves only through these three, so that every movement is in the ledger and the total stays
    // within 0 … maxCoin (a gain beyond the cap is cut, and the ledger records what was really added).
    // Every gain pays the refund debt first (a ledger entry of its own after the gain's); it returns the
    // gold the gain brought, debt paid included.
    std::int64_t gainCoin(std::int64_t amount, const char* reason, std::int64_t maxCoin);
    bool spendCoin(std::int64_t price, const char* reason); // false (and no change) when short
    // A refund: takes `amount` back down to 0 and owes the rest as debt; returns what it took.
    std::int64_t takeBackCoin(std::int64_t amount, const char* reason);

    // Battle tickets come back one per term up to the maximum; a full stock does not bank time.
    void regenerateHearts(std::int64_t now, int maxHearts, int termSeconds);
    // The weekly score starts again every Monday 00:00 UTC.
    void rollWeek(std::int64_t now);
    static int weekOf(std::int64_t now);

    bool operator==(const Player&) const = default;
};

} // namespace anvilserver
