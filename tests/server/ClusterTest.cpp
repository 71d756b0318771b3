// Several server programs on one PostgreSQL database, as behind a load balancer: what one instance
// decided, every other one must respect. One throw-away cluster serves the whole program (one ctest
// entry); each test takes a database of its own in it.
#include "Crypto.h"
#include "PgTestCluster.h"
#include "ServerFixture.h"
#include "TestStores.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <latch>
#include <numeric>
#include <thread>
#include <vector>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

// `count` instances of the server program started at the same moment on a new database, without the
// per-player rate limit: these tests drive one player from dozens of clients at once.
struct Instances
{
    explicit Instances(int count = 3, std::vector<std::string> extra = {})
        : uri(PgTestCluster::get().newDatabase())
    {
        extra.insert(extra.end(), {"--stores", stores::file(), "--rate-limit", "0"});
        servers = startServerProcesses(count, uri, extra);
    }
    GameClient client(std::size_t instance) const { return GameClient(servers[instance]->port()); }
    std::int64_t scalar(const std::string& sql) const { return pgScalar(uri, sql); }
    void execute(const std::string& sql) const { pgExecute(uri, sql); }

    std::string uri;
    std::vector<std::unique_ptr<ServerProcess>> servers;
};

// The same player, as seen from another instance: its session cookie goes along.
GameClient samePlayer(const Instances& cluster, std::size_t instance, const GameClient& of)
{
    GameClient c = cluster.client(instance);
    c.userIdx = of.userIdx;
    c.guestId = of.guestId;
    c.cookie = of.cookie;
    return c;
}

// Runs `post(i)` for i in 0 … count−1 on threads released together; returns the "result" codes.
std::vector<int> atOnce(int count, const std::function<rapidjson::Document(int)>& post)
{
    std::vector<int> results(static_cast<std::size_t>(count));
    std::latch start(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            auto reply = post(i);
            results[static_cast<std::size_t>(i)] = reply["result"].GetInt();
        });
    for (auto& thread : threads)
        thread.join();
    return results;
}

int countOf(const std::vector<int>& results, int code)
{
    return static_cast<int>(std::count(results.begin(), results.end(), code));
}

} // namespace

TEST(Cluster, ThreeInstancesStartingAtOnceMigrateOnce)
{
    Instances cluster;
    EXPECT_GE(cluster.scalar("SELECT max(version) FROM schema_versions"), 1);
    EXPECT_EQ(cluster.scalar("SELECT count(*) FROM schema_versions"),
              cluster.scalar("SELECT max(version) FROM schema_versions"));
    // Each of them serves.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_GT(cluster.client(i).login("device-" + std::to_string(i)), 0);
}

TEST(Cluster, ALoginOnOneInstanceIsAcceptedByAnotherUntilTheNextLogin)
{
    Instances cluster(2);
    GameClient a = cluster.client(0);
    a.login("travelling-device");
    GameClient b = samePlayer(cluster, 1, a);
    EXPECT_EQ(b.post("/post_list.php", "useridx=" + std::to_string(a.userIdx), true)["result"].GetInt(), 100);
    GameClient stranger = samePlayer(cluster, 1, a);
    stranger.cookie = "anvil_session=" + std::string(32, 'a');
    EXPECT_EQ(
        stranger.post("/post_list.php", "useridx=" + std::to_string(a.userIdx), true)["result"].GetInt(),
        901);
    // Logging in again on B ends the session A handed out, on A as well.
    GameClient again = cluster.client(1);
    again.userIdx = a.userIdx;
    again.login("travelling-device");
    EXPECT_EQ(a.post("/post_list.php", "useridx=" + std::to_string(a.userIdx), true)["result"].GetInt(), 901);
    EXPECT_EQ(again.post("/post_list.php", "useridx=" + std::to_string(a.userIdx), true)["result"].GetInt(),
              100);
}

// 16 clients on each of three instances upgrade and buy pieces of one player at once: every charge a
// reply reported is in the ledger once, the balances follow one another, and gold stays in its bounds.
TEST(Cluster, FortyEightClientsOnThreeInstancesSpendingOnePlayersGoldAddUpExactly)
{
    Instances cluster;
    GameClient setup = cluster.client(0);
    setup.login("shared-device");
    const std::int64_t startCoin = 3'000'000;
    cluster.execute("UPDATE players SET used_coin = 0, coin = " + std::to_string(startCoin));
    cluster.execute("DELETE FROM ledger"); // the welcome gold, from before the balance was set

    constexpr int kPerInstance = 16, kAttempts = 30;
    std::atomic<int> charged{0}, uncharged{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3 * kPerInstance; ++t)
        threads.emplace_back([&, t] {
            GameClient c = samePlayer(cluster, static_cast<std::size_t>(t % 3), setup);
            for (int i = 0; i < kAttempts; ++i) {
                const int kind = (t + i) % 10;
                const bool buy = i % 3 == 0;
                auto reply = c.post(buy ? "/buyequip.php" : "/upgrade.php",
                                    c.identity() + "&type=" + std::to_string(kind) + (buy ? "" : "&abp=0"));
                if (reply["result"].GetInt() != 100) {
                    ++failed;
                    continue;
                }
                const int success = reply[buy ? "buyequip" : "upgrade"]["success"].GetInt();
                ++(success >= 0 ? charged : uncharged);
            }
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(failed.load(), 0);
    EXPECT_GT(charged.load(), 0);
    const std::int64_t endCoin = cluster.scalar("SELECT coin FROM players");
    EXPECT_GE(endCoin, 0);
    EXPECT_LE(endCoin, 2'000'000'000);
    EXPECT_EQ(cluster.scalar("SELECT count(*) FROM ledger"), charged.load());
    EXPECT_EQ(cluster.scalar("SELECT -sum(delta) FROM ledger"), startCoin - endCoin);
    EXPECT_EQ(cluster.scalar("SELECT used_coin FROM players"), startCoin - endCoin);
    EXPECT_EQ(cluster.scalar("SELECT upgraded FROM players"),
              cluster.scalar("SELECT count(*) FROM ledger WHERE reason = 'upgrade'"));
    // No two requests spent from the same balance, whichever instance ran them.
    EXPECT_EQ(
        cluster.scalar("SELECT count(*) FROM (SELECT balance, delta, lag(balance) OVER (ORDER BY id) "
                       "AS before FROM ledger) l WHERE before IS NOT NULL AND balance != before + delta"),
        0);
    EXPECT_EQ(cluster.scalar("SELECT min(balance) >= 0 FROM ledger"), 1);
}

// Six players, each bought for and upgraded by clients of all three instances at once, so that every
// instance's batches hold the same players: a piece is bought once (a batch that read the pieces from
// before another's commit would buy it again), and every charge is in the ledger once, in order.
TEST(Cluster, ThreeInstancesBatchingTheSamePlayersBuyEachPieceOnceAndLoseNoUpgrade)
{
    Instances cluster;
    constexpr int kPlayers = 6, kClients = 36, kAttempts = 40;
    std::vector<GameClient> owners;
    for (int p = 0; p < kPlayers; ++p) {
        owners.push_back(cluster.client(0));
        owners.back().login("batched-" + std::to_string(p));
    }
    const std::int64_t startCoin = 50'000'000;
    cluster.execute("UPDATE players SET used_coin = 0, coin = " + std::to_string(startCoin));
    cluster.execute("DELETE FROM ledger");
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t)
        threads.emplace_back([&, t] {
            GameClient c = samePlayer(cluster, static_cast<std::size_t>(t % 3),
                                      owners[static_cast<std::size_t>(t % kPlayers)]);
            for (int i = 0; i < kAttempts; ++i) {
                const bool buy = i % 2 == 0;
                const int kind = (t + i) % 10;
                auto reply = c.post(buy ? "/buyequip.php" : "/upgrade.php",
                                    c.identity() + "&type=" + std::to_string(kind) + (buy ? "" : "&abp=0"));
                failed += reply["result"].GetInt() != 100;
            }
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(failed.load(), 0);
    GameData data = GameData::load(loadServerConfig(std::string(ANVIL_DATA_DIR) + "/settings.json").dataDir);
    std::string kindPrices = "CASE kind";
    for (int kind = 0; kind < 10; ++kind)
        kindPrices += " WHEN " + std::to_string(kind) + " THEN " + std::to_string(data.kind(kind).price);
    kindPrices += " END";
    for (const GameClient& owner : owners) {
        const std::string id = std::to_string(owner.userIdx);
        const std::string mine = " WHERE player_id = " + id;
        EXPECT_EQ(cluster.scalar("SELECT count(*) FROM ledger" + mine + " AND reason = 'buyequip'"),
                  cluster.scalar("SELECT count(*) FROM items" + mine + " AND level > 0"))
            << "player " << id;
        EXPECT_EQ(
            cluster.scalar("SELECT -coalesce(sum(delta), 0) FROM ledger" + mine + " AND reason = 'buyequip'"),
            cluster.scalar("SELECT coalesce(sum(" + kindPrices + "), 0) FROM items" + mine +
                           " AND level > 0"))
            << "player " << id;
        EXPECT_EQ(cluster.scalar("SELECT upgraded FROM players WHERE id = " + id),
                  cluster.scalar("SELECT count(*) FROM ledger" + mine + " AND reason = 'upgrade'"));
        EXPECT_EQ(cluster.scalar("SELECT coin FROM players WHERE id = " + id),
                  startCoin + cluster.scalar("SELECT sum(delta) FROM ledger" + mine));
        EXPECT_EQ(
            cluster.scalar("SELECT count(*) FROM (SELECT balance, delta, lag(balance) OVER (ORDER BY id) "
                           "AS before FROM ledger" +
                           mine + ") l WHERE before IS NOT NULL AND balance != before + delta"),
            0)
            << "player " << id;
    }
}

// Each store's purchase sent to three instances at once credits once: the once-only key is the database's.
// A player's row held by a transaction that does not end (an instance frozen in the middle of one): that
// player's requests answer the server error after the lock timeout instead of hanging, batched or not, the
// other players' are answered meanwhile, and once the row is free again the player plays on.
TEST(Cluster, APlayerRowHeldElsewhereFailsItsRequestsQuicklyAndNoOneElses)
{
    Instances cluster(1);
    GameClient held = cluster.client(0), other = cluster.client(0);
    held.login("held-device");
    other.login("free-device");
    cluster.execute("UPDATE players SET coin = 1000000");
    PGconn* frozen = PQconnectdb(cluster.uri.c_str());
    PQclear(PQexec(
        frozen,
        ("BEGIN; SELECT 1 FROM players WHERE id = " + std::to_string(held.userIdx) + " FOR UPDATE").c_str()));
    for (const char* path : {"/buyequip.php", "/battle_v2.php"}) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(held.post(path, held.identity() + "&type=1")["result"].GetInt(), 903) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8)) << path;
        EXPECT_EQ(other.post(path, other.identity() + "&type=1")["result"].GetInt(), 100) << path;
    }
    PQclear(PQexec(frozen, "ROLLBACK"));
    PQfinish(frozen);
    EXPECT_EQ(held.post("/buyequip.php", held.identity() + "&type=1")["buyequip"]["success"].GetInt(), 0);
    EXPECT_EQ(cluster.scalar("SELECT count(*) FROM ledger WHERE reason = 'buyequip' AND player_id = " +
                             std::to_string(held.userIdx)),
              1);
}

TEST(Cluster, OneReceiptSentToThreeInstancesAtOnceCreditsOnce)
{
    Instances cluster;
    GameClient buyer = cluster.client(0);
    buyer.login("paying-device");
    auto body = [&](int price, const std::string& receipt, const std::string& signature) {
        return "useridx=" + std::to_string(buyer.userIdx) + "&price=" + std::to_string(price) +
               "&receipt_txid=" + encode(receipt) +
               "&receipt_appid=Anvilcrest&receipt_sign=" + encode(signature);
    };
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        const std::string play =
            stores::playPurchase("cluster-token-" + std::to_string(round), "anvilcrest.coin.3000");
        const std::string apple = stores::appleSign(
            stores::appleTransaction("30000000" + std::to_string(round), "anvilcrest.coin.3000"));
        for (const auto& charge : {std::pair{"/charge_coin.php", body(3000, play, stores::playSign(play))},
                                   std::pair{"/charge_coin_apple.php", body(3000, apple, "")}}) {
            const char* endpoint = charge.first;
            auto results = atOnce(3, [&](int i) {
                return samePlayer(cluster, static_cast<std::size_t>(i), buyer)
                    .post(endpoint, charge.second, true);
            });
            EXPECT_EQ(countOf(results, 100), 1) << endpoint << " round " << round;
            EXPECT_EQ(countOf(results, 977), 2) << endpoint << " round " << round;
        }
    }
    // The starter pack sells once per player: two purchases of it at once, on two instances.
    auto results = atOnce(2, [&](int i) {
        const std::string play =
            stores::playPurchase("starter-" + std::to_string(i), "anvilcrest.coin.19000");
        return samePlayer(cluster, static_cast<std::size_t>(i), buyer)
            .post("/charge_coin.php", body(19000, play, stores::playSign(play)), true);
    });
    EXPECT_EQ(countOf(results, 100), 1);
    EXPECT_EQ(countOf(results, 978), 1);
    EXPECT_EQ(cluster.scalar("SELECT count(*) FROM receipts"), 2 * kRounds + 1);
    EXPECT_EQ(cluster.scalar("SELECT count(*) FROM ledger WHERE reason = 'store'"), 2 * kRounds + 1);
    EXPECT_EQ(cluster.scalar("SELECT coin FROM players"), cluster.scalar("SELECT sum(delta) FROM ledger"));
}

// A refund notice the store sends again while the first is under way, each reaching another instance: the
// gold is taken back once.
TEST(Cluster, OneRefundNoticeOnThreeInstancesAtOnceTakesTheGoldBackOnce)
{
    Instances cluster;
    GameClient buyer = cluster.client(0);
    buyer.login("refunded-device");
    const std::string play = stores::playPurchase("cluster-refund", "anvilcrest.coin.3000");
    ASSERT_EQ(buyer
                  .post("/charge_coin.php",
                        "useridx=" + std::to_string(buyer.userIdx) +
                            "&price=3000&receipt_txid=" + encode(play) +
                            "&receipt_appid=Anvilcrest&receipt_sign=" + encode(stores::playSign(play)),
                        true)["result"]
                  .GetInt(),
              100);
    const std::int64_t bought = cluster.scalar("SELECT coin FROM players");
    const std::string notification =
        R"({"version":"1.0","packageName":"com.quorvane.Anvilcrest","voidedPurchaseNotification":)"
        R"({"purchaseToken":"cluster-refund","orderId":"GPA.1","productType":2,"refundType":1}})";
    const std::string push = R"({"message":{"data":")" + toBase64(notification) + R"(","messageId":"7"}})";
    const httplib::Headers bearer{{"Authorization", "Bearer " + stores::text(storekeys::kPushToken)}};
    std::vector<int> statuses(3);
    std::latch start(3);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            httplib::Client store("127.0.0.1", cluster.servers[i]->port());
            start.arrive_and_wait();
            auto reply = store.Post("/store-notices/google-play", bearer, push, "application/json");
            statuses[i] = reply ? reply->status : -1;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200}));
    EXPECT_EQ(cluster.scalar("SELECT coin FROM players"), bought - 60000);
    EXPECT_EQ(cluster.scalar("SELECT count(*) FROM refunds"), 1);
    EXPECT_EQ(cluster.scalar("SELECT count(*) FROM ledger WHERE reason = 'refund'"), 1);
    EXPECT_EQ(cluster.scalar("SELECT count(*) FROM audit WHERE action = 'refund'"), 1);
}

// A coupon redeemed twice at once on two instances pays once: by one player (one use each), and by two
// players when the coupon has one use in all.
TEST(Cluster, ACouponRedeemedOnTwoInstancesAtOnceIsPaidOnce)
{
    Instances cluster(2);
    const std::string admin = std::string(ANVIL_SERVER_BINARY) + " admin --db '" + cluster.uri + "' ";
    struct Case
    {
        const char* code;
        bool samePlayer;
    };
    const Case cases[] = {{"TWICEATONCE0", true}, {"ONEFORTWO000", false}};
    for (const Case& c : cases) {
        ASSERT_EQ(std::system((admin + "coupon --code " + c.code + " --event " + c.code +
                               " --item 1 --count 500 --max-uses 1 >/dev/null")
                                  .c_str()),
                  0);
        std::vector<GameClient> players;
        for (std::size_t i = 0; i < 2; ++i) {
            players.push_back(cluster.client(i));
            players.back().login(std::string(c.code) + (c.samePlayer ? "" : std::to_string(i)));
        }
        auto results = atOnce(2, [&](int i) {
            GameClient& g = players[static_cast<std::size_t>(i)];
            return g.post("/use_coupon.php", g.identity() + "&coupon=" + c.code);
        });
        EXPECT_EQ(countOf(results, 100), 1) << c.code;
        EXPECT_EQ(countOf(results, 421), 1) << c.code;
        EXPECT_EQ(
            cluster.scalar(std::string("SELECT count(*) FROM coupon_uses WHERE code = '") + c.code + "'"), 1);
        EXPECT_EQ(cluster.scalar(std::string("SELECT uses FROM coupons WHERE code = '") + c.code + "'"), 1);
        EXPECT_EQ(cluster.scalar(std::string("SELECT count(*) FROM mail WHERE msg = '[") + c.code +
                                 "] coupon reward'"),
                  1);
    }
}

// One instance is killed (SIGKILL) while clients of all three upgrade: the other two go on answering,
// and every upgrade a reply reported charged is in the database.
TEST(Cluster, AnInstanceKilledUnderLoadLeavesTheOthersAnsweringAndLosesNoReportedSuccess)
{
    Instances cluster;
    constexpr int kClients = 12, kAttempts = 120;
    std::vector<GameClient> clients;
    for (int t = 0; t < kClients; ++t) {
        clients.push_back(cluster.client(static_cast<std::size_t>(t % 3)));
        clients.back().login("load-device-" + std::to_string(t));
    }
    cluster.execute("UPDATE players SET coin = 1000000000");
    for (GameClient& c : clients)
        ASSERT_EQ(c.post("/buyequip.php", c.identity() + "&type=0")["buyequip"]["success"].GetInt(), 0);
    cluster.execute("DELETE FROM ledger");
    std::vector<int> reported(kClients, 0), answered(kClients, 0);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t)
        threads.emplace_back([&, t] {
            GameClient& c = clients[static_cast<std::size_t>(t)];
            for (int i = 0; i < kAttempts; ++i, ++done) {
                try {
                    auto reply = c.post("/upgrade.php", c.identity() + "&type=0&abp=0");
                    ++answered[static_cast<std::size_t>(t)];
                    if (reply["result"].GetInt() == 100 && reply["upgrade"]["success"].GetInt() >= 0)
                        ++reported[static_cast<std::size_t>(t)];
                } catch (const std::runtime_error&) {
                    return; // its instance is gone
                }
            }
        });
    for (int wait = 0; wait < 2000 && done.load() < kClients * kAttempts / 3; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cluster.servers[0]->killNow();
    for (auto& thread : threads)
        thread.join();

    EXPECT_GT(std::accumulate(reported.begin(), reported.end(), 0), kClients);
    for (int t = 0; t < kClients; ++t) {
        const std::int64_t inLedger =
            cluster.scalar("SELECT count(*) FROM ledger WHERE player_id = " +
                           std::to_string(clients[static_cast<std::size_t>(t)].userIdx));
        if (t % 3 == 0) {
            // The one in flight when its instance died may have committed without its reply.
            EXPECT_GE(inLedger, reported[static_cast<std::size_t>(t)]) << "client " << t;
            EXPECT_LE(inLedger, reported[static_cast<std::size_t>(t)] + 1) << "client " << t;
        } else {
            EXPECT_EQ(answered[static_cast<std::size_t>(t)], kAttempts) << "client " << t;
            EXPECT_EQ(inLedger, reported[static_cast<std::size_t>(t)]) << "client " << t;
        }
    }
}

// The database refuses connections for a while: requests are answered 903 (at once, not after a connect
// timeout each), the log says so once, and service resumes by itself when connections are allowed again;
// nothing of a refused request is kept.
TEST(Cluster, ADatabaseLostWhileRunningAnswers903OnceLoggedAndServiceResumes)
{
    Instances cluster(1);
    GameClient c = cluster.client(0);
    c.login("patient-device");
    const std::string database = cluster.uri.substr(cluster.uri.rfind('/') + 1);
    const std::string admin = PgTestCluster::get().uri();
    pgExecute(admin, "ALTER DATABASE " + database + " ALLOW_CONNECTIONS false");
    pgExecute(admin,
              "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + database + "'");
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(
            c.post("/buyequip.php", c.identity() + "&type=" + std::to_string(i % 10))["result"].GetInt(),
            903);
        GameClient newcomer = cluster.client(0);
        EXPECT_THROW(newcomer.login("newcomer-" + std::to_string(i)), std::runtime_error);
    }
    pgExecute(admin, "ALTER DATABASE " + database + " ALLOW_CONNECTIONS true");
    // The server tries again a moment after a failed attempt, not on every request: asked for a minute
    // at most, however slowly a loaded machine lets it reconnect.
    rapidjson::Document reply;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);;) {
        reply = c.post("/buyequip.php", c.identity() + "&type=0");
        if (reply["result"].GetInt() != 903 || std::chrono::steady_clock::now() > until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(reply["result"].GetInt(), 100);
    EXPECT_EQ(reply["buyequip"]["success"].GetInt(), 0);
    EXPECT_EQ(cluster.scalar("SELECT count(*) FROM ledger WHERE reason = 'buyequip'"), 1);
    EXPECT_EQ(cluster.scalar("SELECT count(*) FROM players"), 1);

    const std::string log = cluster.servers[0]->killAndCollectOutput();
    auto lines = [&](const std::string& text) {
        int n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(lines("storage error: cannot reach PostgreSQL at 127.0.0.1"), 1) << log;
    EXPECT_EQ(lines("anvilcrest-server: storage answers again"), 1) << log;
}
