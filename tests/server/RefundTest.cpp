// Refunds take a purchase's gold back: never below 0, the rest owed as a debt that the next gold earned
// pays first, whatever rule credits it.
#include "Player.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace anvilserver;

namespace {

std::int64_t ledgerSum(const Player& p)
{
    return std::accumulate(p.ledger.begin(), p.ledger.end(), std::int64_t{0},
                           [](std::int64_t sum, const LedgerEntry& e) { return sum + e.delta; });
}

} // namespace

TEST(Debt, ARefundTakesWhatIsThereAndTheNextGainsPayTheRestFirst)
{
    struct Case
    {
        const char* name;
        std::int64_t coin, debt, gain, cap;
        std::int64_t coinAfter, debtAfter, counted;
    } cases[] = {
        {"no debt", 100, 0, 50, 1000, 150, 0, 50},
        {"the gain pays part of the debt", 0, 80, 50, 1000, 0, 30, 50},
        {"the gain pays the debt and keeps the rest", 10, 30, 50, 1000, 30, 0, 50},
        {"what the cap cuts pays nothing", 990, 5, 50, 1000, 1000, 0, 15},
    };
    for (const Case& c : cases) {
        Player p;
        p.coin = c.coin;
        p.goldDebt = c.debt;
        EXPECT_EQ(p.gainCoin(c.gain, "battle", c.cap), c.counted) << c.name;
        EXPECT_EQ(p.coin, c.coinAfter) << c.name;
        EXPECT_EQ(p.goldDebt, c.debtAfter) << c.name;
        // The history explains the balance: each entry's balance follows from the one before.
        std::int64_t balance = c.coin;
        for (const LedgerEntry& e : p.ledger) {
            balance += e.delta;
            EXPECT_EQ(e.balance, balance) << c.name;
        }
        EXPECT_EQ(balance, c.coinAfter) << c.name;
        if (c.debt > 0) {
            EXPECT_EQ(p.ledger.back().reason, kDebtRepaid) << c.name;
        }
    }

    Player spent;
    spent.coin = 20000;
    EXPECT_EQ(spent.takeBackCoin(60000, "refund"), 20000);
    EXPECT_EQ(spent.coin, 0);
    EXPECT_EQ(spent.goldDebt, 40000);
    EXPECT_EQ(ledgerSum(spent), -20000);
    EXPECT_EQ(spent.takeBackCoin(0, "refund"), 0);
    EXPECT_EQ(spent.gainCoin(-5, "battle", 1000), 0);
    EXPECT_EQ(spent.goldDebt, 40000);
}
