#include "ServerFixture.h"

#include "Crypto.h"
#include "Scramble.h"
#include "TestStore.h"

#include <gtest/gtest.h>

#include <memory>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

struct Shop
{
    TestStore store;
    ServerFixture server{[this](ServerConfig& config) { config.storePublicKey = store.publicKeyPem(); }};
    GameClient c = server.client();
    Shop() { c.login("shop-device"); }

    rapidjson::Document charge(int price, const std::string& receipt, std::string signature = "")
    {
        if (signature.empty())
            signature = store.sign(receipt);
        return c.post("/charge_coin_global.php",
                      "useridx=" + std::to_string(c.userIdx) + "&price=" + std::to_string(price) +
                          "&receipt_txid=" + encode(receipt) +
                          "&receipt_appid=Anvilcrest&receipt_sign=" + encode(signature),
                      true);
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
};

} // namespace

TEST(Shop, SignedReceiptCreditsOnceAndTheStarterPackSellsOnce)
{
    Shop s;
    std::int64_t before = s.coin();
    auto bought = s.charge(3000, R"({"orderId":"A-1","price":3000})");
    ASSERT_EQ(bought["result"].GetInt(), 100);
    EXPECT_EQ(bought["coin"].GetInt64(), before + 60000);
    EXPECT_EQ(bought["UserData"]["coin"].GetInt64(), before + 60000);
    EXPECT_EQ(s.charge(3000, R"({"orderId":"A-1","price":3000})")["result"].GetInt(), 977);
    const std::pair<std::string, std::string> bad[] = {
        {R"({"orderId":"A-2","price":3000})", "AAAA"}, // wrong signature
        {R"({"orderId":"A-2","price":3000})",
         TestStore().sign(R"({"orderId":"A-2","price":3000})")}, // another store's
        {R"({"orderId":"A-2","price":3000})", "not base64!"},
        {R"({"orderId":"A-3","price":50000})", ""}, // receipt for another price
        {R"({"orderId":"A-4"})", ""},               // no price in the receipt
        {"not json", ""},
    };
    for (const auto& [receipt, signature] : bad)
        EXPECT_EQ(s.charge(3000, receipt, signature)["result"].GetInt(), 970) << receipt;
    EXPECT_EQ(s.charge(1234, R"({"orderId":"A-5","price":1234})")["result"].GetInt(), 970); // no such pack
    // A signature of one receipt does not pay for another.
    EXPECT_EQ(s.charge(3000, R"({"orderId":"A-6","price":3000})",
                       s.store.sign(R"({"orderId":"A-7","price":3000})"))["result"]
                  .GetInt(),
              970);
    EXPECT_EQ(s.charge(19000, R"({"orderId":"S-1","price":19000})")["result"].GetInt(), 100);
    EXPECT_EQ(s.charge(19000, R"({"orderId":"S-2","price":19000})")["result"].GetInt(), 978);
    EXPECT_EQ(s.coin(), before + 60000 + 700000);
    EXPECT_EQ(s.server.scalar("SELECT count(*) FROM receipts"), 2);
    // Every refusal is kept with its reason for the operators, and none of them credited anything.
    EXPECT_EQ(s.server.scalar("SELECT count(*) FROM charge_refusals WHERE result = 977"), 1);
    EXPECT_EQ(s.server.scalar("SELECT count(*) FROM charge_refusals WHERE result = 970"), 8);
    EXPECT_EQ(s.server.scalar("SELECT count(*) FROM charge_refusals WHERE result = 978"), 1);
}

TEST(Shop, WithoutTheStoresKeyNoReceiptIsCredited)
{
    TestStore store;
    ServerFixture server; // no public key configured
    GameClient c = server.client();
    c.login("keyless-device");
    const std::string receipt = R"({"orderId":"K-1","price":3000})";
    auto reply =
        c.post("/charge_coin_global.php",
               "useridx=" + std::to_string(c.userIdx) + "&price=3000&receipt_txid=" + encode(receipt) +
                   "&receipt_appid=Anvilcrest&receipt_sign=" + encode(store.sign(receipt)),
               true);
    EXPECT_EQ(reply["result"].GetInt(), 970);
    EXPECT_EQ(server.scalar("SELECT count(*) FROM receipts"), 0);
}

TEST(Shop, TheStoresKeyFileMustHoldAnEd25519PublicKey)
{
    const std::string folder = ::testing::TempDir();
    struct Case
    {
        const char* name;
        std::string content;
        bool accepted;
    } cases[] = {
        {"store-public.pem", TestStore().publicKeyPem(), true},
        {"store-garbage.pem", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", false},
        {"store-empty.pem", "", false},
    };
    for (const Case& test : cases) {
        const std::string path = folder + "/" + test.name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(test.content.data(), 1, test.content.size(), file);
        std::fclose(file);
        ServerConfig config;
        if (test.accepted) {
            EXPECT_NO_THROW(loadStorePublicKey(config, path)) << test.name;
            EXPECT_EQ(config.storePublicKey, test.content);
        } else {
            EXPECT_THROW(loadStorePublicKey(config, path), std::runtime_error) << test.name;
            EXPECT_TRUE(config.storePublicKey.empty());
        }
    }
    ServerConfig config;
    EXPECT_THROW(loadStorePublicKey(config, folder + "/no-such-key.pem"), std::runtime_error);
}

TEST(Shop, GoldNeverExceedsTheCap)
{
    Shop s;
    s.server.execute("UPDATE players SET coin = 1999990000");
    auto bought = s.charge(50000, R"({"orderId":"B-1","price":50000})");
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
    auto starter = s.charge(19000, R"({"orderId":"C-1","price":19000})");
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
