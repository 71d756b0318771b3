#include "ServerFixture.h"

#include <gtest/gtest.h>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

struct Forge
{
    // Must stay declared before client: members are initialised in declaration order, and client
    // is made from server.
    ServerFixture server;
    GameClient client = server.client();

    Forge() { client.login("forge-device"); }

    // Posts the client's identity and the piece's kind as a form body. A negative abp leaves that
    // field out, which the purchase calls rely on; 0 and 1 are both sent.
    rapidjson::Document call(const char* path, int kind, int abp = -1)
    {
        std::string body = client.identity() + "&type=" + std::to_string(kind);
        if (abp >= 0)
            body += "&abp=" + std::to_string(abp);
        return client.post(path, body);
    }
    // Returns the outcome code from the named reply object. A refused operation still has result
    // 100, so the refusal shows only as a negative code here.
    int success(const char* path, const char* object, int kind, int abp = -1)
    {
        auto reply = call(path, kind, abp);
        EXPECT_EQ(reply["result"].GetInt(), 100);
        return reply[object]["success"].GetInt();
    }
    void set(const std::string& assignments)
    {
        server.execute("UPDATE players SET " + assignments + " WHERE id = " + std::to_string(client.userIdx));
    }
    // Matches on kind alone, without a player id, so it relies on the test having a single player.
    void setItem(int kind, const std::string& assignments)
    {
        server.execute("UPDATE items SET " + assignments + " WHERE kind = " + std::to_string(kind));
    }
    std::int64_t coin() { return server.scalar("SELECT coin FROM players"); }
    int level(int kind)
    {
        return static_cast<int>(
            server.scalar("SELECT level FROM items WHERE kind = " + std::to_string(kind)));
    }
};

} // namespace

TEST(Forge, PurchaseChargesOnceAndRefusesWhatItCannotSell)
{
    Forge f;
    const int price = f.server.data().kind(0).price;
    std::int64_t before = f.coin();
    EXPECT_EQ(f.success("/upgrade.php", "upgrade", 0, 0), -4); // not owned yet
    auto bought = f.call("/buyequip.php", 0);
    EXPECT_EQ(bought["buyequip"]["success"].GetInt(), 0);
    EXPECT_EQ(bought["buyequip"]["coin"].GetInt64(), before - price);
    EXPECT_EQ(bought["UserData"]["Items"][0]["level"].GetInt(), 1);
    EXPECT_EQ(std::string(bought["UserData"]["Items"][0]["name"].GetString()),
              f.server.data().level(0, 1).name);
    EXPECT_GT(bought["UserData"]["cacheBaseAtk"].GetInt(), 0);
    EXPECT_EQ(f.success("/buyequip.php", "buyequip", 0), -2);
    // Kind 1 is not owned yet, so the refusal below comes from the lack of coins and not from the
    // duplicate check that gave -2.
    f.set("coin = 10");
    EXPECT_EQ(f.success("/buyequip.php", "buyequip", 1), -1);
    EXPECT_EQ(f.coin(), 10);
    // The sum equals one price only if neither refused purchase left a charge in the ledger.
    EXPECT_EQ(f.server.scalar("SELECT sum(delta) FROM ledger WHERE reason = 'buyequip'"), -price);
}

TEST(Forge, UpgradeAndEnchantRefusalsChangeNothing)
{
    Forge f;
    f.call("/buyequip.php", 2);
    f.set("coin = 100000, abpotion = 0");
    for (const char* path : {"/upgrade.php", "/enchant.php"}) {
        // Index 0 is the slash, so index 1 is the first letter of the endpoint: 'u' for upgrade,
        // 'e' for enchant.
        const char* object = path[1] == 'u' ? "upgrade" : "enchant";
        // Coins are plentiful and abpotion is 0, so asking for protection is the only ground for
        // refusal.
        EXPECT_EQ(f.success(path, object, 2, 1), -3) << path;
        f.set("coin = 1");
        EXPECT_EQ(f.success(path, object, 2, 0), -1) << path;
        // Restores the balance so that the second endpoint starts from the same state and the
        // final coin check can expect exactly 100000.
        f.set("coin = 100000");
    }
    f.setItem(2, "level = " + std::to_string(f.server.data().maxLevel(2)));
    EXPECT_EQ(f.success("/upgrade.php", "upgrade", 2, 0), -2);
    // The level goes back down to 3, leaving the enchant step as the only value at its maximum.
    f.setItem(2, "level = 3, enchant = " + std::to_string(f.server.data().maxEnchant()));
    EXPECT_EQ(f.success("/enchant.php", "enchant", 2, 0), -2);
    EXPECT_EQ(f.coin(), 100000);
    EXPECT_EQ(f.server.scalar("SELECT upgraded + enchanted FROM players"), 0);
}

// Gold exactly equal to the price pays for the attempt; one coin less is refused and spends nothing.
TEST(Forge, GoldEqualToThePriceIsEnough)
{
    Forge f;
    f.call("/buyequip.php", 2);
    const struct
    {
        const char *path, *object;
        int kind;
        std::int64_t price;
    } attempts[] = {
        {"/upgrade.php", "upgrade", 2, f.server.data().level(2, 1).priceEnforce},
        {"/enchant.php", "enchant", 2, f.server.data().level(2, 1).priceEnchant},
        {"/buyequip.php", "buyequip", 3, f.server.data().kind(3).price},
    };
    for (const auto& a : attempts) {
        SCOPED_TRACE(a.path);
        ASSERT_GT(a.price, 0);
        f.setItem(2, "level = 1, enchant = 0");
        f.set("coin = " + std::to_string(a.price - 1) + ", abpotion = 0");
        EXPECT_EQ(f.success(a.path, a.object, a.kind, 0), -1);
        EXPECT_EQ(f.coin(), a.price - 1);
        f.set("coin = " + std::to_string(a.price));
        EXPECT_NE(f.success(a.path, a.object, a.kind, 0), -1);
        EXPECT_EQ(f.coin(), 0);
    }
}

// A request that changes nothing is answered without the writer; its document must still show everything
// committed before it, by the server or by another process (the operator command).
TEST(Forge, AnAnswerThatChangesNothingShowsEveryCommittedChange)
{
    Forge f;
    f.call("/buyequip.php", 2);
    // At the maximum level every upgrade is refused with -2, which gives the test a request that
    // changes nothing whenever it needs one.
    f.setItem(2, "level = " + std::to_string(f.server.data().maxLevel(2)));
    auto first = f.call("/upgrade.php", 2, 0);
    EXPECT_EQ(first["upgrade"]["success"].GetInt(), -2);
    EXPECT_EQ(first["UserData"]["unreadMessage"].GetInt(), 0);
    EXPECT_FALSE(first["UserData"]["notice"].GetBool());

    const std::string now = std::to_string(f.server.now());
    f.server.execute(
        "INSERT INTO mail (player_id, sender, msg, msgkr, item_type, item_count, created) VALUES (" +
        std::to_string(f.client.userIdx) + ", 'Ops', 'gold', 'gold', 1, 5, " + now + ")");
    f.server.execute("INSERT INTO notices (text_en, text_kr, created) VALUES ('news', 'news', " + now + ")");
    f.set("coin = 123456");
    auto second = f.call("/upgrade.php", 2, 0);
    EXPECT_EQ(second["upgrade"]["success"].GetInt(), -2);
    EXPECT_EQ(second["UserData"]["unreadMessage"].GetInt(), 1);
    EXPECT_TRUE(second["UserData"]["notice"].GetBool());
    EXPECT_EQ(second["UserData"]["coin"].GetInt64(), 123456);

    // A purchase goes through the writer; the next unchanged answer already carries it.
    f.call("/buyequip.php", 3);
    auto third = f.call("/upgrade.php", 2, 0);
    EXPECT_EQ(third["UserData"]["coin"].GetInt64(), 123456 - f.server.data().kind(3).price);
    EXPECT_EQ(third["UserData"]["Items"][3]["level"].GetInt(), 1);
    EXPECT_EQ(f.server.scalar("SELECT count(*) FROM ledger WHERE reason = 'upgrade'"), 0);
}

TEST(Forge, OutcomesMatchWhatHappenedToThePiece)
{
    Forge f;
    f.call("/buyequip.php", 5);
    f.set("coin = 1000000000, abpotion = 0");
    const int max = f.server.data().maxLevel(5);
    int seen[6] = {};
    for (int i = 0; i < 300; ++i) {
        // Keeps each try below the maximum, where it would be refused with a negative code.
        // Starting from max - 2 is still allowed, so a gain of three can overshoot and exercise
        // the cap.
        if (f.level(5) >= max - 1)
            f.setItem(5, "level = 9");
        int before = f.level(5);
        auto reply = f.call("/upgrade.php", 5, 0);
        int outcome = reply["upgrade"]["success"].GetInt();
        int after = reply["upgrade"]["level"].GetInt();
        ASSERT_GE(outcome, 0);
        ASSERT_LE(outcome, 5);
        ++seen[outcome];
        // Indexed by outcome: 0 keeps the level, 1 loses one but stops at 1, 2 falls back to 1,
        // and 3 to 5 gain one to three. From level 9 the entries are 9, 8, 1, 10, 11 and 12.
        const int expected[] = {before, std::max(1, before - 1), 1, before + 1, before + 2, before + 3};
        EXPECT_EQ(after, std::min(max, expected[outcome]))
            << "outcome " << outcome << " from level " << before;
        EXPECT_EQ(reply["UserData"]["Items"][5]["level"].GetInt(), after);
    }
    EXPECT_GT(seen[3], 0);
    EXPECT_GT(seen[1] + seen[2], 0); // at levels 9+ failures that cost levels happen
    EXPECT_EQ(f.server.scalar("SELECT upgraded FROM players"), 300);
    EXPECT_EQ(f.server.scalar("SELECT successed + failured FROM players"), 300);
}

TEST(Forge, ProtectedFailureNeverLowersThePiece)
{
    Forge f;
    f.call("/buyequip.php", 6);
    f.set("coin = 1000000000, abpotion = 100000");
    f.setItem(6, "level = 12, enchant = 2, atk_added = 1, def_added = 3, attribute = 2");
    int protectedFailures = 0;
    for (int i = 0; i < 200; ++i) {
        // Holds the starting level at 12 or 13, so tries are made where failures are to be
        // expected.
        if (f.level(6) >= 14)
            f.setItem(6, "level = 12");
        int before = f.level(6);
        std::int64_t tickets = f.server.scalar("SELECT abpotion FROM players");
        auto reply = f.call("/upgrade.php", 6, 1);
        int outcome = reply["upgrade"]["success"].GetInt();
        // Outcomes 1 and 2 are the ones that lower a level, so protection must rule them out.
        EXPECT_TRUE(outcome == 0 || outcome >= 3) << outcome;
        EXPECT_GE(reply["upgrade"]["level"].GetInt(), before);
        std::int64_t used = tickets - reply["UserData"]["abpotion"].GetInt();
        // A ticket may be spent only on outcome 0, and one at most; a success must leave the count
        // alone.
        EXPECT_TRUE(used == 0 || (used == 1 && outcome == 0));
        protectedFailures += static_cast<int>(used);
    }
    // Without at least one spent ticket, the loop would have passed without ever testing
    // protection.
    EXPECT_GT(protectedFailures, 0);
    EXPECT_EQ(f.server.scalar("SELECT def_added FROM items WHERE kind = 6"), 3); // never reset
}

TEST(Forge, EnchantAddsWithinTheCeilingOrLosesUnlessProtected)
{
    Forge f;
    f.call("/buyequip.php", 0);
    f.set("coin = 1000000000, abpotion = 100000");
    const Stats& ceiling = f.server.data().level(0, 1).addedMax;
    for (int i = 0; i < 120; ++i) {
        // Only the step is reset. The added stats stay and keep building up over the rounds, which
        // presses them against the ceiling.
        if (f.server.scalar("SELECT enchant FROM items WHERE kind = 0") >= f.server.data().maxEnchant())
            f.setItem(0, "enchant = 0");
        auto before =
            f.server.scalar("SELECT atk_added + def_added + spd_added + luk_added + hp_added FROM items");
        auto reply = f.call("/enchant.php", 0, 1);
        int outcome = reply["enchant"]["success"].GetInt();
        EXPECT_TRUE(outcome == 0 || outcome >= 3) << outcome;
        const auto& item = reply["UserData"]["Items"][0];
        EXPECT_LE(item["atkAdded"].GetInt(), ceiling.atk);
        EXPECT_LE(item["spdAdded"].GetInt(), ceiling.spd);
        auto after =
            f.server.scalar("SELECT atk_added + def_added + spd_added + luk_added + hp_added FROM items");
        EXPECT_GE(after, before);
        EXPECT_EQ(reply["enchant"]["enchantvalue"].GetInt(),
                  f.server.scalar("SELECT enchant FROM items WHERE kind = 0"));
    }
    // Unprotected, a losing roll takes the added stats away and says so.
    f.setItem(0, "enchant = 9, atk_added = 2, attribute = 0");
    for (int i = 0; i < 200; ++i) {
        // Set again before each try, because a win changes the step and stats that the checks
        // below start from.
        f.setItem(0, "enchant = 9, atk_added = 2, attribute = 0");
        auto reply = f.call("/enchant.php", 0, 0);
        int outcome = reply["enchant"]["success"].GetInt();
        // One losing roll is enough to end the test; other outcomes are passed over, and 200 tries
        // without a loss count as a failure.
        if (outcome == 1) {
            EXPECT_EQ(reply["UserData"]["Items"][0]["atkAdded"].GetInt(), 0);
            EXPECT_EQ(reply["enchant"]["enchantvalue"].GetInt(), 0);
            return;
        }
    }
    ADD_FAILURE() << "no losing enchant in 200 tries at step 9";
}
