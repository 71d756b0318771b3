#include "ServerFixture.h"

#include "BattleRules.h"
#include "HeroStats.h"

#include <gtest/gtest.h>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

struct Battle
{
    ServerFixture server;
    GameClient c = server.client();

    Battle()
    {
        c.login("battle-device");
        c.post("/buyequip.php", c.identity() + "&type=0");
        server.execute("UPDATE items SET level = 15 WHERE kind = 0");
    }
    rapidjson::Document start() { return c.post("/battle_v2.php", c.identity()); }
    rapidjson::Document report(int hit, int dmg, int earned, bool validCheck = true)
    {
        std::string text = battleCheckText(server.config(), c.userIdx, hit, dmg, earned);
        if (!validCheck)
            text[1] = '9';
        return c.post("/battle_v2.php", c.identity() + "&hit=" + std::to_string(hit) + "&dmg=" +
                                            std::to_string(dmg) + "&earned=" + std::to_string(earned) +
                                            "&check=" + scrambledCheck(text, server.config()));
    }
    std::int64_t coin() { return server.scalar("SELECT coin FROM players"); }
    // The largest damage per hit the server accepts for this enemy.
    std::int64_t perHit(const rapidjson::Value& battle)
    {
        HeroStats hero;
        auto doc = c.post("/setflag.php", c.identity() + "&flag=99&key=99");
        const auto& u = doc["UserData"];
        hero.base = Stats{u["cacheBaseAtk"].GetInt(), u["cacheBaseDef"].GetInt(), 0, 0, 0};
        hero.added = Stats{u["cacheAddedAtk"].GetInt(), u["cacheAddedDef"].GetInt(), 0, 0, 0};
        return maxDamagePerHit(hero, battle["enemy_def"].GetInt(), battle["enemy_attrdmg"].GetInt(),
                               battle["enemy_attrvlu"].GetInt());
    }
};

} // namespace

TEST(Battle, StartTakesOneTicketAndContinuingTakesNone)
{
    Battle b;
    auto first = b.start();
    ASSERT_EQ(first["result"].GetInt(), 100);
    const auto& battle = first["battle"];
    EXPECT_EQ(battle["version"].GetInt(), 2);
    EXPECT_EQ(battle["dprogress"].GetInt(), 1);
    EXPECT_EQ(battle["dlength"].GetInt(), static_cast<int>(b.server.data().dungeons()[0].waves.size()));
    EXPECT_EQ(battle["enemy_nowhp"].GetInt64(), battle["enemy_hp"].GetInt64());
    EXPECT_EQ(battle["openscript"].GetInt(), b.server.data().dungeons()[0].openScript);
    EXPECT_EQ(first["UserData"]["heart_count"].GetInt(), b.server.config().startHearts - 1);
    auto again = b.start();
    EXPECT_EQ(again["UserData"]["heart_count"].GetInt(), b.server.config().startHearts - 1);
    EXPECT_EQ(again["battle"]["openscript"].GetInt(), 0);
}

TEST(Battle, TicketsRunOutAndComeBackWithTime)
{
    Battle b;
    b.server.execute("UPDATE players SET hearts = 0, heart_changed = " + std::to_string(b.server.now()));
    EXPECT_EQ(b.start()["result"].GetInt(), 930);
    b.server.advance(b.server.config().heartTermSeconds - 1);
    EXPECT_EQ(b.start()["result"].GetInt(), 930);
    b.server.advance(1);
    auto started = b.start();
    ASSERT_EQ(started["result"].GetInt(), 100);
    EXPECT_EQ(started["UserData"]["heart_count"].GetInt(), 0);
}

TEST(Battle, ReportsAreCheckedBoundedAndCreditedOnce)
{
    Battle b;
    auto started = b.start();
    const auto& enemy = started["battle"];
    const std::int64_t hp = enemy["enemy_hp"].GetInt64();
    const std::int64_t worth = enemy["enemy_coin"].GetInt64();
    const std::int64_t perHit = b.perHit(enemy);
    b.server.advance(3);
    std::int64_t before = b.coin();

    // Wrong check text: refused, nothing credited.
    EXPECT_EQ(b.report(2, 20, 50, false)["result"].GetInt(), 940);
    // More damage per hit than the hero can deal, or more hits than the time allows: refused.
    EXPECT_EQ(b.report(1, static_cast<int>(perHit + 1), 1)["result"].GetInt(), 940);
    EXPECT_EQ(b.report(100000, 100000, 1)["result"].GetInt(), 940);
    // A missing check is malformed.
    EXPECT_EQ(b.c.post("/battle_v2.php", b.c.identity() + "&hit=1&dmg=5&earned=1")["result"].GetInt(), 902);
    EXPECT_EQ(b.coin(), before);

    // A fair report: the gold credited is what the hits are worth, even if more is claimed.
    const int dmg = 10;
    auto fair = b.report(2, dmg, 1000000);
    ASSERT_EQ(fair["result"].GetInt(), 100);
    EXPECT_EQ(fair["battle"]["enemy_nowhp"].GetInt64(), hp - dmg);
    EXPECT_EQ(b.coin(), before + dmg * worth / hp + 2);
    auto modest = b.report(1, 5, 1);
    ASSERT_EQ(modest["result"].GetInt(), 100);
    EXPECT_EQ(b.coin(), before + dmg * worth / hp + 2 + 1);
    EXPECT_EQ(b.server.scalar("SELECT weekly_score FROM players"), dmg * worth / hp + 3);
}

TEST(Battle, ClearingEveryWaveCompletesTheDungeonAndTheNextOneFollows)
{
    Battle b;
    auto reply = b.start();
    const auto& dungeon = b.server.data().dungeons()[0];
    const int length = static_cast<int>(dungeon.waves.size());
    std::int64_t before = b.coin();
    std::int64_t tickets = b.server.scalar("SELECT roulette_ticket FROM players");
    for (int wave = 1; wave <= length; ++wave) {
        ASSERT_EQ(reply["battle"]["dprogress"].GetInt(), wave);
        std::int64_t hp = reply["battle"]["enemy_nowhp"].GetInt64();
        std::int64_t perHit = b.perHit(reply["battle"]);
        int hits = static_cast<int>((hp + perHit - 1) / perHit);
        b.server.advance(hits / 10 + 1);
        reply = b.report(hits, static_cast<int>(hp), 1);
        ASSERT_EQ(reply["result"].GetInt(), 100) << "wave " << wave;
    }
    EXPECT_EQ(reply["battle"]["dprogress"].GetInt(), length + 1);
    EXPECT_EQ(reply["battle"]["enemy_nowhp"].GetInt(), 0);
    EXPECT_EQ(reply["battle"]["reward_coin"].GetInt(), dungeon.rewardCoin);
    EXPECT_EQ(reply["UserData"]["cacheStage"].GetInt(), 1);
    EXPECT_EQ(b.coin(), before + length + dungeon.rewardCoin);
    EXPECT_EQ(b.server.scalar("SELECT roulette_ticket FROM players"), tickets + dungeon.rewardTicket);
    // A report after the end has nothing to hit.
    EXPECT_EQ(b.report(1, 1, 1)["result"].GetInt(), 940);
    // The dungeon-complete dialog's OK asks at once: the next dungeon begins, for a ticket.
    const std::int64_t hearts = b.server.scalar("SELECT hearts FROM players");
    auto next = b.start();
    ASSERT_EQ(next["result"].GetInt(), 100);
    EXPECT_EQ(std::string(next["battle"]["dname"].GetString()), b.server.data().dungeons()[1].name);
    EXPECT_EQ(b.server.scalar("SELECT hearts FROM players"), hearts - 1);
}

// 931 says every dungeon is cleared, and nothing else; 930 that no ticket is left.
TEST(Battle, RefusalsSayWhyNoDungeonBegins)
{
    Battle b;
    const auto dungeons = static_cast<int>(b.server.data().dungeons().size());
    const std::string now = std::to_string(b.server.now());
    const struct
    {
        int stage, hearts, result;
    } cases[] = {{dungeons - 1, 1, 100}, {dungeons - 1, 0, 930}, {dungeons, 1, 931}, {dungeons + 3, 0, 931}};
    for (const auto& c : cases) {
        b.server.execute("DELETE FROM battles");
        b.server.execute("UPDATE players SET stage = " + std::to_string(c.stage) +
                         ", hearts = " + std::to_string(c.hearts) + ", heart_changed = " + now);
        auto reply = b.start();
        EXPECT_EQ(reply["result"].GetInt(), c.result) << "stage " << c.stage << ", tickets " << c.hearts;
        EXPECT_EQ(b.server.scalar("SELECT hearts FROM players"), c.result == 100 ? 0 : c.hearts);
    }
}
