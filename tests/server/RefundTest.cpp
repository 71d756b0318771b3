// Refunds take a purchase's gold back: never below 0, the rest owed as a debt that the next gold earned
// pays first, whatever rule credits it. The stores report them with notices of their own (the App Store's
// signed notifications, Google Play's pushed voided purchases), and an operator can import Google Play's
// voided purchases list.
#include "Crypto.h"
#include "Player.h"
#include "Scramble.h"
#include "ServerFixture.h"
#include "TestStores.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <numeric>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

const std::string kPack = "anvilcrest.coin.3000";
constexpr std::int64_t kPackGold = 60000;

// A player who bought packs, and the stores that tell the server of refunds.
struct Refunds
{
    ServerFixture server{[](ServerConfig& config) { stores::configure(config); }};
    GameClient c = server.client();
    httplib::Client notices{"127.0.0.1", server.port()};
    Refunds() { c.login("refunded-device"); }

    void buyWithPlay(const std::string& token)
    {
        const std::string json = stores::playPurchase(token, kPack);
        ASSERT_EQ(charge("/charge_coin.php", json, stores::playSign(json)), 100);
    }
    void buyWithApple(const std::string& transaction)
    {
        ASSERT_EQ(charge("/charge_coin_apple.php",
                         stores::appleSign(stores::appleTransaction(transaction, kPack)), ""),
                  100);
    }
    int charge(const char* endpoint, const std::string& receipt, const std::string& signature)
    {
        return c
            .post(endpoint,
                  "useridx=" + std::to_string(c.userIdx) + "&price=3000&receipt_txid=" + encode(receipt) +
                      "&receipt_appid=Anvilcrest&receipt_sign=" + encode(signature),
                  true)["result"]
            .GetInt();
    }
    // The status the server answers the store's POST with (-1: no answer).
    int post(const char* path, const std::string& body, const httplib::Headers& headers = {})
    {
        auto reply = notices.Post(path, headers, body, "application/json");
        return reply ? reply->status : -1;
    }
    int appleNotice(const std::string& signedPayload)
    {
        return post("/store-notices/app-store", R"({"signedPayload":")" + signedPayload + R"("})");
    }
    int playNotice(const std::string& notification, const std::string& token)
    {
        return post(
            "/store-notices/google-play",
            R"({"message":{"attributes":{},"data":")" + toBase64(notification) +
                R"(","messageId":"1","publishTime":"2026-12-31T00:00:00Z"},"subscription":"projects/p/subscriptions/s"})",
            {{"Authorization", "Bearer " + token}});
    }
    std::int64_t coin() { return server.scalar("SELECT coin FROM players"); }
    std::int64_t debt() { return server.scalar("SELECT gold_debt FROM players"); }
};

// An App Store Server Notification V2 of `type` carrying `transaction` (a signed transaction).
std::string appleNotification(const char* type, const std::string& transaction)
{
    return std::string(R"({"notificationType":")") + type +
           R"(","notificationUUID":"8f3a","data":{"bundleId":"com.quorvane.Anvilcrest","environment":"Sandbox",)"
           R"("signedTransactionInfo":")" +
           transaction + R"("},"version":"2.0","signedDate":1767139300000})";
}

std::string refundedTransaction(const std::string& id)
{
    return stores::appleSign(stores::appleTransaction(id, kPack, R"(,"revocationDate":1767139300000)"));
}

// Google Play's developer notification of a voided one-time purchase (the push's data, before base64).
std::string voided(const std::string& token, int productType = 2)
{
    return R"({"version":"1.0","packageName":"com.quorvane.Anvilcrest","eventTimeMillis":"1767139300000",)"
           R"("voidedPurchaseNotification":{"purchaseToken":")" +
           token + R"(","orderId":"GPA.1","productType":)" + std::to_string(productType) +
           R"(,"refundType":1}})";
}

std::string pushToken()
{
    return stores::text(storekeys::kPushToken);
}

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

TEST(Refunds, AnAppStoreRefundTakesThePacksGoldBackOnceAndForgeriesChangeNothing)
{
    Refunds r;
    const std::int64_t start = r.coin();
    r.buyWithApple("4000000001");
    r.buyWithApple("4000000002");
    ASSERT_EQ(r.coin(), start + 2 * kPackGold);

    // Forged, malformed or not about a refund: nothing is taken back.
    const std::string notification = appleNotification("REFUND", refundedTransaction("4000000001"));
    // The signature of this notice over the payload of another's.
    std::string altered = stores::appleSign(notification);
    altered.replace(altered.find('.') + 1, altered.rfind('.') - altered.find('.') - 1,
                    storekeys::base64Url(appleNotification("REFUND", refundedTransaction("4000000002"))));
    const struct
    {
        const char* name;
        std::string body;
        int status;
    } ignored[] = {
        {"another root's chain",
         R"({"signedPayload":")" +
             stores::appleSign(notification, storekeys::kOtherLeaf, storekeys::kOtherIntermediate,
                               storekeys::kOtherRoot) +
             R"("})",
         401},
        {"altered after signing", R"({"signedPayload":")" + altered + R"("})", 401},
        {"not a notice", "{}", 400},
        {"not JSON", "refund!", 400},
        {"a test notification",
         R"({"signedPayload":")" + stores::appleSign(R"({"notificationType":"TEST"})") + R"("})", 200},
        {"another app's refund",
         R"({"signedPayload":")" +
             stores::appleSign(appleNotification("REFUND", stores::appleSign(stores::appleTransaction(
                                                               "4000000001", kPack, "", "com.other.game")))) +
             R"("})",
         200},
    };
    for (const auto& notice : ignored)
        EXPECT_EQ(r.post("/store-notices/app-store", notice.body), notice.status) << notice.name;
    EXPECT_EQ(r.coin(), start + 2 * kPackGold);

    // A refund, then the same notice again (the store repeats what it was not sure we got), then a
    // revocation.
    EXPECT_EQ(r.appleNotice(stores::appleSign(notification)), 200);
    EXPECT_EQ(r.coin(), start + kPackGold);
    EXPECT_EQ(r.appleNotice(stores::appleSign(notification)), 200);
    EXPECT_EQ(
        r.appleNotice(stores::appleSign(appleNotification("REVOKE", refundedTransaction("4000000002")))),
        200);
    EXPECT_EQ(r.coin(), start);
    EXPECT_EQ(r.debt(), 0);
    EXPECT_EQ(r.server.scalar("SELECT count(*) FROM refunds WHERE source = 'App Store notice'"), 2);
    EXPECT_EQ(r.server.scalar("SELECT sum(delta) FROM ledger WHERE reason = 'refund'"), -2 * kPackGold);
    EXPECT_EQ(
        r.server.scalar(
            "SELECT count(*) FROM audit WHERE action = 'refund' AND operator_name = 'App Store notice'"),
        2);
    EXPECT_EQ(r.coin(), r.server.scalar("SELECT sum(delta) FROM ledger"));

    // A refund of a purchase never sent here is kept: its transaction, when it comes, buys nothing.
    EXPECT_EQ(
        r.appleNotice(stores::appleSign(appleNotification("REFUND", refundedTransaction("4000000003")))),
        200);
    EXPECT_EQ(r.server.scalar("SELECT count(*) FROM refunds WHERE player_id IS NULL"), 1);
    EXPECT_EQ(r.charge("/charge_coin_apple.php",
                       stores::appleSign(stores::appleTransaction("4000000003", kPack)), ""),
              970);
    EXPECT_EQ(
        r.server.scalar("SELECT count(*) FROM charge_refusals WHERE reason = 'the purchase was refunded'"),
        1);
    EXPECT_EQ(r.coin(), start);
}

TEST(Refunds, AGooglePlayVoidedPurchaseTakesTheGoldBackWhenThePushCarriesTheToken)
{
    Refunds r;
    const std::int64_t start = r.coin();
    r.buyWithPlay("play-token-1");
    const struct
    {
        const char* name;
        std::string body;
        httplib::Headers headers;
        int status;
    } ignored[] = {
        {"no token", R"({"message":{"data":""}})", {}, 401},
        {"another token", R"({"message":{"data":""}})", {{"Authorization", "Bearer not-the-token"}}, 401},
        {"not a push", "{}", {{"Authorization", "Bearer " + pushToken()}}, 400},
        {"data not base64",
         R"({"message":{"data":"!!"}})",
         {{"Authorization", "Bearer " + pushToken()}},
         400},
    };
    for (const auto& notice : ignored)
        EXPECT_EQ(r.post("/store-notices/google-play", notice.body, notice.headers), notice.status)
            << notice.name;
    EXPECT_EQ(r.playNotice(voided("play-token-1", 1), pushToken()), 200) << "a subscription's: set aside";
    EXPECT_EQ(
        r.playNotice(R"({"version":"1.0","packageName":"com.quorvane.Anvilcrest","testNotification":{}})",
                     pushToken()),
        200);
    EXPECT_EQ(r.coin(), start + kPackGold);

    EXPECT_EQ(r.playNotice(voided("play-token-1"), pushToken()), 200);
    EXPECT_EQ(r.playNotice(voided("play-token-1"), pushToken()), 200);
    EXPECT_EQ(r.coin(), start);
    EXPECT_EQ(r.server.scalar("SELECT count(*) FROM refunds WHERE source = 'Google Play notice'"), 1);
}

TEST(Refunds, ARefundAfterTheGoldWasSpentLeavesADebtThatTheNextGoldEarnedPaysFirst)
{
    Refunds r;
    r.buyWithPlay("spent-token");
    // The pack's gold goes on roulette pockets, 15000 for six, until 20000 are left.
    while (r.coin() > 20000)
        ASSERT_EQ(r.c.post("/rticketbuy.php", r.c.identity() + "&tcount=6&price=15000")["result"].GetInt(),
                  100);
    ASSERT_EQ(r.coin(), 20000);
    ASSERT_EQ(r.playNotice(voided("spent-token"), pushToken()), 200);
    EXPECT_EQ(r.coin(), 0);
    EXPECT_EQ(r.debt(), kPackGold - 20000);
    EXPECT_EQ(r.server.scalar("SELECT coin_taken FROM refunds"), 20000);
    EXPECT_EQ(r.server.scalar("SELECT debt_added FROM refunds"), kPackGold - 20000);

    // Gold from a rewarded video goes to the debt, as any gold earned would.
    const std::string txid = r.c.guestId + std::to_string(r.server.now());
    auto ad = r.c.post("/charge_coin_unityads.php",
                       "useridx=" + std::to_string(r.c.userIdx) + "&receipt_txid=" +
                           encode(scrambleWithKey16(txid, r.server.config().scrambleKey16)) +
                           "&receipt_appid=Anvilcrest&receipt_sign=" + std::to_string(r.server.now()),
                       true);
    ASSERT_EQ(ad["result"].GetInt(), 100);
    const std::int64_t adGold = ad["price"].GetInt();
    EXPECT_EQ(ad["coin"].GetInt64(), 0);
    EXPECT_EQ(r.debt(), kPackGold - 20000 - adGold);
    // The next pack pays the rest and keeps what is left over.
    r.buyWithPlay("later-token");
    EXPECT_EQ(r.debt(), 0);
    EXPECT_EQ(r.coin(), kPackGold - (kPackGold - 20000 - adGold));
    EXPECT_EQ(r.server.scalar("SELECT count(*) FROM ledger WHERE reason = 'refund debt'"), 2);
    EXPECT_EQ(r.coin(), r.server.scalar("SELECT sum(delta) FROM ledger"));
}

TEST(Refunds, TheOperatorImportsGooglePlaysVoidedPurchasesOnce)
{
    Refunds r;
    const std::int64_t start = r.coin();
    r.buyWithPlay("imported-token");
    const std::string list = ::testing::TempDir() + "/anvil-voided.json";
    std::ofstream(list) << R"({"voidedPurchases":[)"
                        << R"({"kind":"androidpublisher#voidedPurchase","purchaseToken":"imported-token",)"
                        << R"("purchaseTimeMillis":"1767139200000","voidedTimeMillis":"1767139300000",)"
                        << R"("orderId":"GPA.1","voidedSource":0,"voidedReason":1},)"
                        << R"({"purchaseToken":"never-sent-token","orderId":"GPA.2"}]})";
    auto admin = [&](const std::string& arguments) {
        const std::string command =
            std::string(ANVIL_SERVER_BINARY) + " admin --db '" + r.server.databasePath() + "' " + arguments;
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string output;
        char line[256];
        while (pipe && std::fgets(line, sizeof line, pipe.get()))
            output += line;
        const int status = pipe ? pclose(pipe.release()) : -1;
        return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
    };
    auto import = [&](const std::string& file) {
        return admin(std::string("--config ") + ANVIL_DATA_DIR + "/settings.json refunds --import " + file);
    };
    EXPECT_EQ(
        import(list),
        std::pair(0, std::string("1 refunded, 0 refunded before, 1 of purchases never credited here\n")));
    EXPECT_EQ(r.coin(), start);
    EXPECT_EQ(
        import(list),
        std::pair(0, std::string("0 refunded, 2 refunded before, 0 of purchases never credited here\n")));
    // Audited as every other operator command is: under the name a notice set from the same shell gets.
    ASSERT_EQ(admin("notice --msg Refunds").first, 0);
    EXPECT_EQ(r.server.scalar("SELECT count(*) FROM audit WHERE action = 'refund' AND operator_name = "
                              "(SELECT operator_name FROM audit WHERE action = 'notice')"),
              1);
    std::ofstream(list) << R"({"voidedPurchases":[{"orderId":"GPA.3"}]})";
    EXPECT_EQ(import(list).first, 1) << "a voided purchase without its token";
    EXPECT_EQ(import(list + ".missing").first, 1);
}
