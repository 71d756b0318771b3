#include "ServerFixture.h"

#include "BattleRules.h"
#include "HeroStats.h"
#include "ReportCredit.h"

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
    std::int64_t weekly() { return server.scalar("SELECT weekly_score FROM players"); }
    // The most hits the server takes in a report `seconds` after the one before.
    std::int64_t allowedHits(std::int64_t seconds)
    {
        auto doc = c.post("/setflag.php", c.identity() + "&flag=99&key=99");
        const auto& u = doc["UserData"];
        const double autoRate = (u["cacheBaseSpd"].GetInt() + u["cacheAddedSpd"].GetInt() - 1) * 0.01 + 0.01;
        const ServerConfig& config = server.config();
        return (std::min<std::int64_t>(seconds, config.reportElapsedCeilingSeconds) + config.slackSeconds) *
                   (config.tapsPerSecond + static_cast<std::int64_t>(std::ceil(std::max(0.0, autoRate)))) +
               config.slackHits;
    }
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
    // What the server takes for the least hit: how many hits an honest client can have needed.
    std::int64_t leastHit(const rapidjson::Value& battle)
    {
        HeroStats hero;
        auto doc = c.post("/setflag.php", c.identity() + "&flag=99&key=99");
        const auto& u = doc["UserData"];
        hero.base = Stats{u["cacheBaseAtk"].GetInt(), u["cacheBaseDef"].GetInt(), 0, 0, 0};
        hero.added = Stats{u["cacheAddedAtk"].GetInt(), u["cacheAddedDef"].GetInt(), 0, 0, 0};
        return minDamagePerHit(hero, battle["enemy_def"].GetInt(), battle["enemy_attrdmg"].GetInt());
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
    b.start();
    // The last dungeon's first enemy: enough HP for a report that does not kill it.
    const int last = static_cast<int>(b.server.data().dungeons().size()) - 1;
    b.server.execute("UPDATE battles SET dungeon = " + std::to_string(last) +
                     ", enemy_hp = " + std::to_string(b.server.data().dungeons().back().waves[0].hp));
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
    const int dmg = static_cast<int>(2 * b.leastHit(enemy));
    ASSERT_LT(dmg, hp);
    auto fair = b.report(2, dmg, 1000000);
    ASSERT_EQ(fair["result"].GetInt(), 100);
    EXPECT_EQ(fair["battle"]["enemy_nowhp"].GetInt64(), hp - dmg);
    EXPECT_EQ(b.coin(), before + dmg * worth / hp + 2);
    auto modest = b.report(1, static_cast<int>(b.leastHit(enemy)), 1);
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

// The credit of one report, by the time since the one before, the hits claimed and the HP the enemy has
// left. The enemy: 1000 HP, worth 500 gold; the hero: 1 to 100 a hit, 16 hits a second at the fastest;
// 2 s and 10 hits of slack; the time counts up to 300 s.
TEST(ReportCredit, FollowsTheEnemyAndTheClockNotTheClaim)
{
    const ReportLimits limits{100, 1, 16, 2, 10, 300};
    const struct
    {
        const char* what;
        std::int64_t elapsed;
        int hit, dmg, earned;
        std::int64_t remaining;
        bool refused;
        std::int64_t hits, damage, gold;
    } cases[] = {
        {"a fair batch, gold as claimed", 3, 10, 800, 400, 1000, false, 10, 800, 400},
        {"a fair batch claiming more gold than its hits are worth", 3, 10, 800, 9999, 1000, false, 10, 800,
         410},
        {"the killing blow counts in full", 3, 1, 100, 51, 50, false, 1, 100, 51},
        {"a killing batch overshoots by one hit at most", 3, 60, 148, 999, 50, false, 50, 148, 124},
        {"the idle claim: 40 s of best hits", 40, 682, 68200, 1000000000, 1000, false, 682, 1099, 1231},
        {"... one hit more than 40 s allow", 40, 683, 68300, 1000000000, 1000, true, 0, 0, 0},
        {"no time: only the slack", 0, 42, 4200, 100, 1000, false, 42, 1099, 100},
        {"... one hit more", 0, 43, 4300, 100, 1000, true, 0, 0, 0},
        {"a clock gone backwards counts as no time", -50, 43, 43, 1, 1000, true, 0, 0, 0},
        {"the ceiling: an hour counts as 300 s", 3600, 4842, 4842, 1, 1000, false, 1000, 1099, 1},
        {"... one hit more", 3600, 4843, 4843, 1, 1000, true, 0, 0, 0},
        {"more damage than the hits can deal", 3, 1, 101, 1, 1000, true, 0, 0, 0},
        {"less than one a hit", 3, 5, 4, 1, 1000, true, 0, 0, 0},
        {"one HP left", 3, 3, 3, 999, 1, false, 1, 3, 2},
    };
    // A hero who deals at least 40 a hit needs at most 25 hits for 1000 HP, 2 for 50, 1 for 40; and 40
    // damage took them one hit, however many the report claims.
    const ReportLimits strong{100, 40, 16, 2, 10, 300};
    const struct
    {
        int hit, dmg;
        std::int64_t remaining, hits;
    } strongCases[] = {{60, 4000, 1000, 25}, {60, 4000, 50, 2}, {60, 4000, 40, 1}, {1, 90, 40, 1},
                       {40, 40, 1000, 1},    {25, 79, 1000, 1}, {25, 80, 1000, 2}};
    for (const auto& c : strongCases)
        EXPECT_EQ(creditReport({c.hit, c.dmg, 999999}, {c.remaining, 1000, 500, 3}, strong).hits, c.hits)
            << c.remaining;
    for (const auto& c : cases) {
        const ReportCredit credit =
            creditReport({c.hit, c.dmg, c.earned}, {c.remaining, 1000, 500, c.elapsed}, limits);
        EXPECT_EQ(credit.refused, c.refused) << c.what;
        EXPECT_EQ(credit.hits, c.hits) << c.what;
        EXPECT_EQ(credit.damage, c.damage) << c.what;
        EXPECT_EQ(credit.gold, c.gold) << c.what;
    }
}

// The farming of the idle report, through HTTP: start a fight, wait, then claim every hit the wait allows
// at the best hit. What is credited follows the enemy: its HP left (and one hit's overshoot), the hits an
// honest client can have needed, not the claim; the weekly score follows the gold credited.
TEST(BattleFarming, AnIdleReportEarnsWhatTheEnemyIsWorthNotWhatItClaims)
{
    Battle b;
    auto reply = b.start();
    for (const std::int64_t idle : {40, 120}) {
        const auto& enemy = reply["battle"];
        const std::int64_t hp = enemy["enemy_nowhp"].GetInt64(), full = enemy["enemy_hp"].GetInt64();
        const std::int64_t worth = enemy["enemy_coin"].GetInt64(), perHit = b.perHit(enemy);
        const std::int64_t needed = std::min(hp, (hp - 1) / b.leastHit(enemy) + 1);
        b.server.advance(idle);
        const std::int64_t hits = b.allowedHits(idle);
        const std::int64_t before = b.coin(), weeklyBefore = b.weekly();
        reply = b.report(static_cast<int>(hits), static_cast<int>(hits * perHit), 1000000000);
        ASSERT_EQ(reply["result"].GetInt(), 100) << idle << " s";
        const std::int64_t claimed = hits * perHit * worth / full + hits;
        const std::int64_t fair = (hp + perHit - 1) * worth / full + needed;
        EXPECT_EQ(b.coin() - before, fair) << idle << " s idle claimed " << claimed;
        EXPECT_EQ(b.weekly() - weeklyBefore, fair);
        EXPECT_LT(fair, claimed);
    }
}

// The farming of many small reports: each claims as many hits of one damage as the enemy's HP left could
// have needed, and each hit is worth a gold of its own. A hero whose least hit is larger deals that damage
// in no hit at all: what is credited is the damage's worth, as an honest client's hits would earn.
TEST(BattleFarming, ManySmallReportsEarnWhatTheirDamageIsWorth)
{
    Battle b;
    b.start();
    const int dungeon = 5;
    b.server.execute("UPDATE battles SET dungeon = " + std::to_string(dungeon) +
                     ", enemy_hp = " + std::to_string(b.server.data().dungeons()[dungeon].waves[0].hp));
    auto reply = b.start();
    const auto& enemy = reply["battle"];
    const std::int64_t full = enemy["enemy_hp"].GetInt64(), worth = enemy["enemy_coin"].GetInt64();
    const std::int64_t least = b.leastHit(enemy);
    const std::int64_t before = b.coin();
    std::int64_t hp = enemy["enemy_nowhp"].GetInt64(), fair = 0;
    for (int report = 0; report < 5; ++report) {
        const int hits = static_cast<int>(std::min((hp - 1) / least + 1, least - 1));
        ASSERT_GT(hits, 1);
        b.server.advance(3);
        auto credited = b.report(hits, hits, 1000000 + report);
        ASSERT_EQ(credited["result"].GetInt(), 100);
        hp -= hits;
        fair += hits * worth / full;
        EXPECT_EQ(credited["battle"]["enemy_nowhp"].GetInt64(), hp);
    }
    EXPECT_EQ(b.coin() - before, fair);
    EXPECT_EQ(b.weekly(), fair);
}

// The farming of the replayed report: the same body sent four times is credited once; the repeats are
// answered with the fight as it stands and change nothing.
TEST(BattleFarming, AReplayedReportIsCreditedOnce)
{
    Battle b;
    const std::int64_t hp = b.start()["battle"]["enemy_nowhp"].GetInt64();
    b.server.advance(3);
    const std::int64_t before = b.coin();
    auto first = b.report(2, 4, 10);
    ASSERT_EQ(first["result"].GetInt(), 100);
    const std::int64_t credited = b.coin() - before;
    EXPECT_GT(credited, 0);
    for (int repeat = 0; repeat < 3; ++repeat) {
        b.server.advance(3);
        auto again = b.report(2, 4, 10);
        ASSERT_EQ(again["result"].GetInt(), 100);
        EXPECT_EQ(again["battle"]["enemy_nowhp"].GetInt64(), hp - 4);
    }
    EXPECT_EQ(b.coin() - before, credited);
    EXPECT_EQ(b.weekly(), credited);
    EXPECT_EQ(b.server.scalar("SELECT enemy_hp FROM battles"), hp - 4);
    auto other = b.report(2, 5, 10); // another report is another report
    ASSERT_EQ(other["result"].GetInt(), 100);
    EXPECT_EQ(other["battle"]["enemy_nowhp"].GetInt64(), hp - 9);
}
