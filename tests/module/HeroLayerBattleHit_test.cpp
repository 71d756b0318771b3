// The damage report as the battle sends it, with its check text, which must be
// what the reference server checks (the arithmetic itself is tested in
// tests/common), and one hit's effect on the fight's values.

#include "BattleRules.h"
#include "HeroLayerBattleTest.h"
#include "Scramble.h"
#include "ServerConfig.h"

using namespace engine;

namespace {

anvilserver::ServerConfig sharedSettings()
{
    return anvilserver::loadServerConfig(std::string(ANVIL_DATA_DIR) + "/settings.json", ANVIL_DATA_DIR);
}

// The report as it is sent ---------------------------------------------------------------------

class HeroLayerBattleReport : public HeroLayerBattle
{
};

TEST_F(HeroLayerBattleReport, BodyCarriesOnlyTheCommonFieldsWithoutHits)
{
    script(battleReply());
    screen->battle().RequestBattleDmg(0, 0, 0);
    ASSERT_TRUE(awaitReply());
    EXPECT_EQ(battleRequests(), std::vector<std::string>{"useridx=42&guestidx=guest-7"});
}

TEST_F(HeroLayerBattleReport, CheckIsTheServersTextScrambledAndEncoded)
{
    const anvilserver::ServerConfig config = sharedSettings();
    const struct
    {
        int hit, dmg, earned;
        const char* fields;
    } cases[] = {
        {3, 6000, 71, "&hit=3&dmg=6000&earned=71"},
        {2, 500, 0, "&hit=2&dmg=500"}, // a key goes with its value or not at all
    };
    for (const auto& c : cases) {
        server.clearRequests();
        script(battleReply());
        screen->battle().RequestBattleDmg(c.hit, c.dmg, c.earned);
        ASSERT_TRUE(awaitReply());
        const std::string expectedText = anvilserver::battleCheckText(config, 42, c.hit, c.dmg, c.earned);
        EXPECT_EQ(screen->battle().m_strLastCheck, expectedText);

        ASSERT_EQ(battleRequests().size(), 1u);
        const std::string body = battleRequests()[0];
        const std::string start = std::string("useridx=42&guestidx=guest-7") + c.fields + "&check=";
        ASSERT_TRUE(body.starts_with(start)) << body;
        const std::string check = urlstring::urlDecode(body.substr(start.size()));
        EXPECT_EQ(anvilserver::scrambleWithKey16(check, config.scrambleKey16), expectedText);
    }
}

TEST_F(HeroLayerBattleReport, AHitRollsItsDamageAndGoldAndStartsTheCountdown)
{
    user->m_nCacheBaseSpd = 0; // criticals on draws 0…79 of 8001
    for (long seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        srand48(seed);
        startFight(R"("enemy_coin":1000,"enemy_hp":100000,"enemy_nowhp":60000)");
        const int coinTarget = screen->status().m_nCoinTarget;
        const size_t flashes = effects("Images/effect/success2_e.png").size();
        screen->battle().playEffect_battlev2();

        const int damage = screen->battle().m_nDamageSum;
        const bool critical = effects("Images/effect/success2_e.png").size() > flashes;
        EXPECT_GE(damage, critical ? 2 * 1988 : 1988);
        EXPECT_LE(damage, critical ? 2 * 2002 : 2002);
        EXPECT_EQ(screen->battle().m_nHitCount, 1);
        EXPECT_EQ(screen->battle().m_nBattleHp, 60000 - damage);
        EXPECT_EQ(screen->battle().m_nEarnedSum, damage * 1000 / 100000 + 1);
        EXPECT_EQ(screen->status().m_nCoinTarget, coinTarget + screen->battle().m_nEarnedSum);
        EXPECT_NEAR(screen->battle().m_pHpBar->getContentSize().width,
                    246.0 * screen->battle().m_nBattleHp / 100000, 0.01);
        EXPECT_FLOAT_EQ(screen->battle().m_fReportTimer, 3);
        EXPECT_EQ(hitsHeard(), 1);
        screen->battle().cancelBattleV2();
        ASSERT_TRUE(awaitReply());
    }
}

// The critical rule at its boundary, with the hit's draws chosen: the hero's best (6 of 0…6 for an
// attack of 1000), the enemy's worst (0 of 0…1), then the critical draw of 0…8000, which is a critical
// below the hero's speed held within 80…800 and doubles the hit.
TEST_F(HeroLayerBattleReport, ACriticalIsADrawBelowTheSpeedHeldWithin80And800)
{
    const struct
    {
        int speed, draw;
        bool critical;
    } cases[] = {
        {0, 0, true},      {0, 79, true},      {0, 80, false},      {500, 499, true},   {500, 500, false},
        {5000, 799, true}, {5000, 800, false}, {5000, 8000, false}, {100, 8000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + ", draw " + std::to_string(c.draw));
        user->m_nCacheBaseSpd = c.speed;
        startFight(R"("enemy_coin":1000,"enemy_hp":100000,"enemy_nowhp":60000)");
        std::vector<std::pair<int, int>> asked;
        const int draws[] = {6, 0, c.draw};
        const size_t flashes = effects("Images/effect/success2_e.png").size();
        const int hitsBefore = screen->battle().m_nHitCount, damageBefore = screen->battle().m_nDamageSum;
        screen->battle().m_drawHit = [&](int min, int max) {
            asked.emplace_back(min, max);
            return draws[std::min<size_t>(asked.size() - 1, 2)];
        };
        screen->battle().playEffect_battlev2();
        screen->battle().m_drawHit = RandomInt;

        EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{0, 6}, {0, 1}, {0, 8000}}));
        EXPECT_EQ(effects("Images/effect/success2_e.png").size() > flashes, c.critical);
        EXPECT_EQ(screen->battle().m_nHitCount, hitsBefore + 1);
        EXPECT_EQ(screen->battle().m_nDamageSum - damageBefore, c.critical ? 4004 : 2002);
        screen->battle().cancelBattleV2();
        ASSERT_TRUE(awaitReply());
    }
}

TEST_F(HeroLayerBattleReport, AnEnemyWithoutHpPays1AHitAndHasNoHpBar)
{
    startFight(R"("enemy_hp":"none","enemy_nowhp":500)");
    EXPECT_EQ(screen->battle().m_nBattleMaxHp, 0);
    EXPECT_EQ(screen->battle().m_pHpBar, nullptr);
    EXPECT_EQ(screen->battle().m_pHpBarBack, nullptr);
    screen->battle().playEffect_battlev2();
    EXPECT_EQ(screen->battle().m_nEarnedSum, 1);
    EXPECT_EQ(screen->battle().m_nBattleHp, 0);
}

} // namespace
