#include "ServerFixture.h"

#include "Scramble.h"
#include "TestStores.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

const std::string kPack3000 = "anvilcrest.coin.3000";
const std::string kPack50000 = "anvilcrest.coin.50000";
const std::string kStarter = "anvilcrest.coin.19000";

struct Shop
{
    ServerFixture server{[](ServerConfig& config) { stores::configure(config); }};
    GameClient c = server.client();
    Shop() { c.login("shop-device"); }

    rapidjson::Document charge(const char* endpoint, int price, const std::string& receipt,
                               const std::string& signature)
    {
        return c.post(endpoint,
                      "useridx=" + std::to_string(c.userIdx) + "&price=" + std::to_string(price) +
                          "&receipt_txid=" + encode(receipt) +
                          "&receipt_appid=Anvilcrest&receipt_sign=" + encode(signature),
                      true);
    }
    rapidjson::Document play(int price, const std::string& json, const std::string& signature = "")
    {
        return charge("/charge_coin.php", price, json,
                      signature.empty() ? stores::playSign(json) : signature);
    }
    rapidjson::Document apple(int price, const std::string& jws)
    {
        return charge("/charge_coin_apple.php", price, jws, "");
    }
    rapidjson::Document reward(const char* path, std::int64_t time, const std::string& guest = "")
    {
        std::string txid = (guest.empty() ? c.guestId : guest) + std::to_string(time);
        return c.post(path,
                      "useridx=" + std::to_string(c.userIdx) +
                          "&receipt_txid=" + encode(scrambleWithKey16(txid, server.config().scrambleKey16)) +
                          "&receipt_appid=Anvilcrest&receipt_sign=" + std::to_string(time),
                      true);
    }
    std::int64_t coin() { return server.scalar("SELECT coin FROM players"); }
    // How many refusals the operators see with this code and a reason containing `reason`.
    std::int64_t refusals(int code, std::string reason)
    {
        for (std::size_t at = reason.find('\''); at != std::string::npos; at = reason.find('\'', at + 2))
            reason.insert(at, 1, '\'');
        return server.scalar("SELECT count(*) FROM charge_refusals WHERE result = " + std::to_string(code) +
                             " AND reason LIKE '%" + reason + "%'");
    }
};

struct BadReceipt
{
    const char* name;
    int price;
    std::string receipt, signature;
    const char* reason; // part of what the operators read
};

// Each is refused with 970 and its reason, credits nothing and is kept for the operators.
void expectRefused(Shop& s, const char* endpoint, const std::vector<BadReceipt>& cases)
{
    const std::int64_t coin = s.coin();
    for (const BadReceipt& bad : cases) {
        const std::int64_t before = s.refusals(970, bad.reason);
        auto reply = s.charge(endpoint, bad.price, bad.receipt, bad.signature);
        EXPECT_EQ(reply["result"].GetInt(), 970) << bad.name;
        EXPECT_FALSE(reply.HasMember("UserData")) << bad.name;
        EXPECT_EQ(s.refusals(970, bad.reason), before + 1) << bad.name << ": the reason is " << bad.reason;
    }
    EXPECT_EQ(s.coin(), coin);
}

} // namespace

TEST(Shop, AGooglePlayPurchaseCreditsOnceAndEveryBadOneIsRefusedWithItsReason)
{
    Shop s;
    const std::int64_t before = s.coin();
    const std::string good = stores::playPurchase("token-good", kPack3000);
    auto bought = s.play(3000, good);
    ASSERT_EQ(bought["result"].GetInt(), 100);
    EXPECT_EQ(bought["coin"].GetInt64(), before + 60000);
    EXPECT_EQ(bought["UserData"]["coin"].GetInt64(), before + 60000);
    // The purchase token is the once-only key: the same purchase on another endpoint of the store too.
    EXPECT_EQ(s.play(3000, good)["result"].GetInt(), 977);
    EXPECT_EQ(s.charge("/charge_coin_gpaid.php", 3000, good, stores::playSign(good))["result"].GetInt(), 977);
    EXPECT_EQ(s.refusals(977, "credited before"), 2);

    const std::string token2 = stores::playPurchase("token-two", kPack3000);
    std::string altered = token2;
    altered.replace(altered.find(kPack3000), kPack3000.size(), kPack50000);
    std::string twoPacks = stores::playPurchase("t8", kPack3000);
    twoPacks.replace(twoPacks.find(R"("quantity":1)"), 12, R"("quantity":2)");
    expectRefused(
        s, "/charge_coin.php",
        {
            {"another key", 3000, token2, stores::playSign(token2, storekeys::kOtherPlayKey),
             "does not verify"},
            {"altered after signing", 50000, altered, stores::playSign(token2), "does not verify"},
            {"another app's", 3000, stores::playPurchase("t3", kPack3000, 0, "com.other.game"),
             stores::playSign(stores::playPurchase("t3", kPack3000, 0, "com.other.game")), "another app's"},
            {"pending", 3000, stores::playPurchase("t4", kPack3000, 4),
             stores::playSign(stores::playPurchase("t4", kPack3000, 4)), "pending"},
            {"cancelled", 3000, stores::playPurchase("t5", kPack3000, 1),
             stores::playSign(stores::playPurchase("t5", kPack3000, 1)), "not completed"},
            {"another pack's", 3000, stores::playPurchase("t6", kPack50000),
             stores::playSign(stores::playPurchase("t6", kPack50000)), "pack of 50000, not of 3000"},
            {"no such product", 3000, stores::playPurchase("t7", "anvilcrest.coin.1"),
             stores::playSign(stores::playPurchase("t7", "anvilcrest.coin.1")), "no pack is sold"},
            {"two at once", 3000, twoPacks, stores::playSign(twoPacks), "quantity"},
            {"signature not base64", 3000, token2, "not base64!", "not base64"},
            {"not JSON", 3000, "not json", stores::playSign("not json"), "not a Google Play purchase"},
            {"oversized", 3000, stores::playPurchase(std::string(13000, 'x'), kPack3000),
             stores::playSign(stores::playPurchase(std::string(13000, 'x'), kPack3000)), "too large"},
        });
    // Only the good one credited; the token of a refused one still buys once it comes signed.
    EXPECT_EQ(s.server.scalar("SELECT count(*) FROM receipts WHERE store = 'google-play'"), 1);
    EXPECT_EQ(s.play(3000, token2)["result"].GetInt(), 100);
    EXPECT_EQ(s.coin(), before + 2 * 60000);
}

TEST(Shop, AnAppStoreTransactionCreditsOnceAndEveryBadOneIsRefusedWithItsReason)
{
    Shop s;
    const std::int64_t before = s.coin();
    const std::string good = stores::appleSign(stores::appleTransaction("2000000001", kPack3000));
    auto bought = s.apple(3000, good);
    ASSERT_EQ(bought["result"].GetInt(), 100);
    EXPECT_EQ(bought["coin"].GetInt64(), before + 60000);
    // The original transaction id is the once-only key, whatever transaction carries it.
    EXPECT_EQ(s.apple(3000, good)["result"].GetInt(), 977);
    EXPECT_EQ(s.apple(3000, stores::appleSign(
                                stores::appleTransaction("2000000001", kPack3000, "", storekeys::kBundleId,
                                                         storekeys::kEnvironment, "2000000099")))["result"]
                  .GetInt(),
              977);

    const std::string payload = stores::appleTransaction("2000000002", kPack3000);
    const std::string signedText = stores::appleSign(payload);
    std::string altered = signedText;
    {
        const std::size_t first = altered.find('.'), second = altered.find('.', first + 1);
        std::string forged = payload;
        forged.replace(forged.find(kPack3000), kPack3000.size(), kPack50000);
        altered.replace(first + 1, second - first - 1, storekeys::base64Url(forged));
    }
    const std::string header = storekeys::base64Url(R"({"alg":"HS256"})");
    expectRefused(
        s, "/charge_coin_apple.php",
        {
            {"another root's chain", 3000,
             stores::appleSign(payload, storekeys::kOtherLeaf, storekeys::kOtherIntermediate,
                               storekeys::kOtherRoot),
             "", "does not end at the App Store's root"},
            {"a chain that names our root last", 3000,
             stores::appleSign(payload, storekeys::kOtherLeaf, storekeys::kOtherIntermediate,
                               storekeys::kRoot),
             "", "does not lead to the App Store's root"},
            {"expired leaf", 3000, stores::appleSign(payload, storekeys::kExpiredLeaf), "", "expired"},
            {"self-signed leaf", 3000, stores::appleSign(payload, storekeys::kSelfSignedLeaf), "",
             "does not lead to the App Store's root"},
            {"leaf without Apple's mark", 3000, stores::appleSign(payload, storekeys::kUnmarkedLeaf), "",
             "not marked"},
            {"altered after signing", 50000, altered, "", "signature does not verify"},
            {"another app's", 3000,
             stores::appleSign(stores::appleTransaction("2000000003", kPack3000, "", "com.other.game")), "",
             "another app's"},
            {"another environment", 3000,
             stores::appleSign(
                 stores::appleTransaction("2000000004", kPack3000, "", storekeys::kBundleId, "Production")),
             "", "environment (Production)"},
            {"refunded", 3000,
             stores::appleSign(
                 stores::appleTransaction("2000000005", kPack3000, R"(,"revocationDate":1767139300000)")),
             "", "refunded or revoked"},
            {"another pack's", 3000, stores::appleSign(stores::appleTransaction("2000000006", kPack50000)),
             "", "pack of 50000"},
            {"two parts", 3000, "eyJhbGciOiJFUzI1NiJ9.e30", "", "not a JSON Web Signature"},
            {"not base64", 3000, "a.b!.c", "", "not a JSON Web Signature"},
            {"not ES256", 3000, header + "." + storekeys::base64Url(payload) + ".c2ln", "",
             "not signed with ES256"},
            {"oversized", 3000, std::string(12 * 1024 + 1, 'a'), "", "too large"},
        });
    EXPECT_EQ(s.server.scalar("SELECT count(*) FROM receipts WHERE store = 'app-store'"), 1);
}

TEST(Shop, TheTestStoreSellsTheStarterPackOnceAndStoresWithoutAVerifierCreditNothing)
{
    Shop s;
    auto testReceipt = [](const char* order, const std::string& product) {
        return std::string(R"({"orderId":")") + order + R"(","productId":")" + product + R"("})";
    };
    const std::int64_t before = s.coin();
    const std::string first = testReceipt("S-1", kStarter);
    EXPECT_EQ(s.charge("/charge_coin_test.php", 19000, first, stores::testSign(first))["result"].GetInt(),
              100);
    const std::string second = testReceipt("S-2", kStarter);
    EXPECT_EQ(s.charge("/charge_coin_test.php", 19000, second, stores::testSign(second))["result"].GetInt(),
              978);
    EXPECT_EQ(s.refusals(978, "starter pack"), 1);
    expectRefused(s, "/charge_coin_test.php",
                  {{"forged", 3000, testReceipt("T-1", kPack3000), "AAAA", "does not verify"}});
    // Each store's endpoint takes its own store's form only.
    const std::string play = stores::playPurchase("token-x", kPack3000);
    expectRefused(s, "/charge_coin_apple.php",
                  {{"a Play purchase", 3000, play, stores::playSign(play), "not a JSON"}});
    for (const char* endpoint :
         {"/charge_coin_naver.php", "/charge_coin_sktstore.php", "/charge_coin_lguplus.php"})
        expectRefused(s, endpoint, {{endpoint, 3000, play, stores::playSign(play), "cannot verify"}});
    EXPECT_EQ(s.coin(), before + 700000);
}

TEST(Shop, WithoutTheStoresFileNoReceiptIsCredited)
{
    ServerFixture server; // no stores configured
    GameClient c = server.client();
    c.login("keyless-device");
    const std::string play = stores::playPurchase("token-k", kPack3000);
    const std::string apple = stores::appleSign(stores::appleTransaction("2000000010", kPack3000));
    for (const auto& [endpoint, receipt, signature] :
         {std::tuple{"/charge_coin.php", play, stores::playSign(play)},
          std::tuple{"/charge_coin_apple.php", apple, std::string()}}) {
        auto reply =
            c.post(endpoint,
                   "useridx=" + std::to_string(c.userIdx) + "&price=3000&receipt_txid=" + encode(receipt) +
                       "&receipt_appid=Anvilcrest&receipt_sign=" + encode(signature),
                   true);
        EXPECT_EQ(reply["result"].GetInt(), 970) << endpoint;
    }
    EXPECT_EQ(server.scalar("SELECT count(*) FROM receipts"), 0);
    EXPECT_EQ(server.scalar("SELECT count(*) FROM charge_refusals WHERE reason LIKE '%takes no%'"), 2);
}

TEST(Shop, TheStoresFileIsCheckedAtStart)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "anvil-stores-files";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(stores::path(storekeys::kRoot), folder / "root.pem",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(stores::path(storekeys::kTestPublicKey), folder / "test.pem",
                               std::filesystem::copy_options::overwrite_existing);
    rapidjson::Document fixture;
    fixture.Parse(stores::text(storekeys::kStores).c_str());
    const std::string licence = fixture["google_play"]["apps"][0]["licence_key"].GetString();
    const std::string play = R"("google_play": {"apps": [{"package_name": "p", "licence_key": ")";
    const std::string apple =
        R"("app_store": {"bundle_id": "b", "environments": ["Production"], "root_certificate": ")";
    struct Case
    {
        const char* name;
        std::string json;
        bool accepted;
    } cases[] = {
        {"every store",
         "{" + play + licence + R"("}]}, )" + apple +
             R"(root.pem"}, "test_store": {"public_key": "test.pem"}})",
         true},
        {"none", "{}", true},
        {"licence key not base64", "{" + play + R"(not base64!"}]}})", false},
        {"licence key not RSA", "{" + play + R"(AAAA"}]}})", false},
        {"root not a certificate", "{" + apple + R"(test.pem"}})", false},
        {"root missing", "{" + apple + R"(no-such.pem"}})", false},
        {"test key not Ed25519", R"({"test_store": {"public_key": "root.pem"}})", false},
        {"not JSON", "stores", false},
    };
    for (const Case& test : cases) {
        std::ofstream(folder / "stores.json") << test.json;
        ServerConfig config;
        if (test.accepted)
            EXPECT_NO_THROW(loadStoreSettings(config, (folder / "stores.json").string())) << test.name;
        else
            EXPECT_THROW(loadStoreSettings(config, (folder / "stores.json").string()), std::runtime_error)
                << test.name;
    }
    ServerConfig config;
    EXPECT_THROW(loadStoreSettings(config, (folder / "no-such-file.json").string()), std::runtime_error);
}

TEST(Shop, GoldNeverExceedsTheCap)
{
    Shop s;
    s.server.execute("UPDATE players SET coin = 1999990000");
    auto bought = s.play(50000, stores::playPurchase("token-cap", kPack50000));
    ASSERT_EQ(bought["result"].GetInt(), 100);
    EXPECT_EQ(bought["coin"].GetInt64(), 2000000000);
    EXPECT_EQ(s.server.scalar("SELECT delta FROM ledger WHERE reason = 'store'"), 10000);
}

TEST(Shop, AdAndInstallRewardsNeedAFreshTxidOfThisDevice)
{
    Shop s;
    const auto& range = s.server.config().adReward;
    std::int64_t before = s.coin();
    auto paid = s.reward("/charge_coin_unityads.php", s.server.now() - 10);
    ASSERT_EQ(paid["result"].GetInt(), 100);
    int gold = paid["price"].GetInt();
    EXPECT_GE(gold, range.min);
    EXPECT_LE(gold, range.max);
    EXPECT_EQ(s.coin(), before + gold);
    EXPECT_EQ(s.reward("/charge_coin_unityads.php", s.server.now() - 10)["result"].GetInt(), 979);  // replay
    EXPECT_EQ(s.reward("/charge_coin_unityads.php", s.server.now() - 301)["result"].GetInt(), 979); // too old
    EXPECT_EQ(s.reward("/charge_coin_unityads.php", s.server.now(), "other-device")["result"].GetInt(), 979);
    EXPECT_EQ(s.coin(), before + gold);

    auto install = s.reward("/charge_coin_mojise.php", s.server.now());
    ASSERT_EQ(install["result"].GetInt(), 100);
    EXPECT_GE(install["price"].GetInt(), s.server.config().installReward.min);
    EXPECT_EQ(s.reward("/charge_coin_mojise.php", s.server.now() + 1)["result"].GetInt(),
              979); // once per player
}

TEST(Shop, RoulettePocketsAreBoughtWithGoldAndSpentOnePerSpin)
{
    Shop s;
    s.server.execute("UPDATE players SET coin = 100000, roulette_ticket = 0");
    auto spin = [&] { return s.c.post("/roulette_v3.php", s.c.identity() + "&price=0"); };
    EXPECT_EQ(spin()["result"].GetInt(), 961);
    EXPECT_EQ(s.c.post("/rticketbuy.php", s.c.identity() + "&tcount=6&price=1")["result"].GetInt(), 962);
    auto bought = s.c.post("/rticketbuy.php", s.c.identity() + "&tcount=6&price=15000");
    ASSERT_EQ(bought["result"].GetInt(), 100);
    EXPECT_EQ(bought["UserData"]["rouletteticket"].GetInt(), 6);
    EXPECT_EQ(s.coin(), 85000);
    std::int64_t prizeGold = 0;
    for (int i = 0; i < 6; ++i) {
        std::int64_t coin = s.coin();
        auto r = spin();
        ASSERT_EQ(r["result"].GetInt(), 100);
        int result = r["roulette"]["rresult"].GetInt();
        EXPECT_GE(result, 0);
        EXPECT_LE(result, 9);
        EXPECT_EQ(s.coin(), coin + r["roulette"]["gcoin"].GetInt64());
        prizeGold += r["roulette"]["gcoin"].GetInt64();
    }
    EXPECT_EQ(s.server.scalar("SELECT roulette_total FROM players"), 6);
    s.server.execute("UPDATE players SET coin = 2999, roulette_ticket = 0");
    EXPECT_EQ(s.c.post("/rticketbuy.php", s.c.identity() + "&tcount=1&price=3000")["result"].GetInt(), 960);
    EXPECT_EQ(s.server.scalar("SELECT coalesce(sum(delta), 0) FROM ledger WHERE reason = 'roulette'"),
              prizeGold);
}

// Counters stop at the ceiling the client's record holds, in the rules and in the table itself.
TEST(Shop, CountersStayWithinTheirBounds)
{
    Shop s;
    s.server.execute("UPDATE players SET coin = 100000, abpotion = 2147483647, hearts = 2147483647, "
                     "roulette_ticket = 2147483647");
    auto starter = s.play(19000, stores::playPurchase("token-starter", kStarter));
    ASSERT_EQ(starter["result"].GetInt(), 100);
    EXPECT_EQ(starter["abpotion"].GetInt(), 2147483647);
    EXPECT_EQ(starter["heart_count"].GetInt(), 2147483647);
    ASSERT_EQ(s.c.post("/rticketbuy.php", s.c.identity() + "&tcount=6&price=15000")["result"].GetInt(), 100);
    EXPECT_EQ(s.server.scalar("SELECT abpotion + hearts + roulette_ticket FROM players"), 3 * 2147483647LL);

    for (const char* column : {"ruby", "abpotion", "roulette_ticket", "hearts", "weekly_score", "mp_win"}) {
        for (const char* value : {"2147483648", "-1"})
            EXPECT_THROW(s.server.execute(std::string("UPDATE players SET ") + column + " = " + value),
                         std::runtime_error)
                << column << " = " << value;
    }
}
