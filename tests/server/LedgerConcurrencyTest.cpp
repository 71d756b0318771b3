#include "ServerFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace anvilserver;
using namespace anvilserver::test;

// 16 clients upgrade the same player's piece 200 times each at once. Every attempt that was charged must
// appear once in the ledger and the counters, and the gold spent must equal the sum of the prices.
TEST(LedgerConcurrency, SixteenClientsUpgradingOnePlayerLoseNoUpdate)
{
    ServerFixture server;
    GameClient setup = server.client();
    setup.login("shared-device");
    setup.post("/buyequip.php", setup.identity() + "&type=3");
    const std::int64_t startCoin = 1500000000;
    server.execute("UPDATE players SET used_coin = 0, coin = " + std::to_string(startCoin));
    server.execute("DELETE FROM ledger");

    constexpr int kClients = 16, kAttempts = 200;
    std::atomic<int> charged{0}, refusedAtBest{0}, other{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t) {
        threads.emplace_back([&] {
            GameClient c = server.client();
            c.userIdx = setup.userIdx;
            c.guestId = setup.guestId;
            for (int i = 0; i < kAttempts; ++i) {
                auto reply = c.post("/upgrade.php", c.identity() + "&type=3&abp=0");
                int success = reply["result"].GetInt() == 100 ? reply["upgrade"]["success"].GetInt() : -99;
                if (success >= 0) {
                    ++charged;
                } else if (success == -2) {
                    ++refusedAtBest;
                    // Keep the piece upgradable so that most attempts are charged.
                    server.execute("UPDATE items SET level = 1");
                } else {
                    ++other;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(charged + refusedAtBest, kClients * kAttempts);
    const std::int64_t endCoin = server.scalar("SELECT coin FROM players");
    EXPECT_EQ(server.scalar("SELECT count(*) FROM ledger WHERE reason = 'upgrade'"), charged.load());
    EXPECT_EQ(server.scalar("SELECT -sum(delta) FROM ledger"), startCoin - endCoin);
    EXPECT_EQ(server.scalar("SELECT upgraded FROM players"), charged.load());
    EXPECT_EQ(server.scalar("SELECT used_coin FROM players"), startCoin - endCoin);
    // Each ledger row's balance follows from the previous one: no two requests spent from the same balance.
    EXPECT_EQ(
        server.scalar("SELECT count(*) FROM ledger a JOIN ledger b ON b.id = (SELECT min(id) FROM ledger "
                      "WHERE id > a.id) WHERE b.balance != a.balance + b.delta"),
        0);
    EXPECT_EQ(server.scalar("SELECT min(balance) >= 0 FROM ledger"), 1);
    // …and each charge was one of the piece's upgrade prices.
    std::string prices;
    for (int level = 1; level <= server.data().maxLevel(3); ++level)
        prices += (prices.empty() ? "" : ",") + std::to_string(server.data().level(3, level).priceEnforce);
    EXPECT_EQ(server.scalar("SELECT count(*) FROM ledger WHERE -delta NOT IN (" + prices + ")"), 0);
}
