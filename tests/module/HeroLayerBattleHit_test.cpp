// The numbers of the dungeon battle: one hit's damage, critical, element and
// gold, and the damage report with its check text, which must be what the
// reference server computes for the same numbers.

#include <climits>

#include "BattleHit.h"
#include "BattleRules.h"
#include "HeroLayerBattleTest.h"
#include "Scramble.h"
#include "ServerConfig.h"

using namespace engine;

namespace {

struct ArithmeticCase
{
    const char* name;
    int actual;
    int expected;
};

// The extremes of an attack of 1000 against defence 0: hero draws 0…6, enemy draws 0…1.
const double kWeakestHero = BattleHit::roll(1000, 0), kStrongestHero = BattleHit::roll(1000, 6);
const double kToughestEnemy = BattleHit::roll(0, 1), kWeakestEnemy = BattleHit::roll(0, 0);

const ArithmeticCase kArithmeticCases[] = {
    {"AttackAddsAFifthOfTheDefence", BattleHit::attackValue(900, 50, 200, 54), 1000},
    {"HeroDrawsUpToSix", BattleHit::drawLimit(1000), 6},
    {"EnemyOfNoDefenceDrawsUpToOne", BattleHit::drawLimit(0), 1},
    {"LowestDamageOfAttack1000", BattleHit::damage(kWeakestHero, kToughestEnemy), 1988},
    {"HighestDamageOfAttack1000", BattleHit::damage(kStrongestHero, kWeakestEnemy), 2002},
    {"AttackBelowDefenceStillDeals1", BattleHit::damage(BattleHit::roll(10, 1), BattleHit::roll(500, 0)), 1},
    {"SlowHeroCritsFrom80", BattleHit::criticalThreshold(50), 80},
    {"Speed799IsItsOwnThreshold", BattleHit::criticalThreshold(799), 799},
    {"FastHeroCritsUpTo800", BattleHit::criticalThreshold(5000), 800},
    {"AdvantageScalesAndAdds", BattleHit::withElement(10, 20, 3), 15},
    {"AdvantageRoundsHalfUp", BattleHit::withElement(5, 10, 0), 6},
    {"AdvantageBelowHalfTruncates", BattleHit::withElement(4, 10, 0), 4},
    {"DisadvantageTruncatesToAtLeast1", BattleHit::withElement(1, -50, 0), 1},
    {"DisadvantageHasNoBonus", BattleHit::withElement(9, -50, 7), 4},
    {"NoAdvantageNoBonus", BattleHit::withElement(9, 0, 7), 9},
    {"GoldIsTheHitsShareOfTheWorth", BattleHit::gold(7, 1000, 100), 71},
    {"EnemyWorthNothingStillPays1", BattleHit::gold(2000, 0, 100), 1},
    {"EnemyWithoutHpPays1", BattleHit::gold(2000, 1000, 0), 1},
    {"GoldOfAHugeHitStopsAtTheIntCeiling", BattleHit::gold(2000000000, 2000000000, 1), INT_MAX},
    {"SumsStopAtTheIntCeiling", BattleHit::saturatingAdd(INT_MAX - 1, 5), INT_MAX},
};

void PrintTo(const ArithmeticCase& c, std::ostream* os)
{
    *os << c.name;
}

class BattleArithmetic : public ::testing::TestWithParam<ArithmeticCase>
{
};

TEST_P(BattleArithmetic, GivesTheGamesNumbers)
{
    EXPECT_EQ(GetParam().actual, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Hit, BattleArithmetic, ::testing::ValuesIn(kArithmeticCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BattleArithmetic, EveryDrawOfAttack1000StaysWithin1988And2002)
{
    for (int heroDraw = 0; heroDraw <= BattleHit::drawLimit(1000); ++heroDraw)
        for (int enemyDraw = 0; enemyDraw <= BattleHit::drawLimit(0); ++enemyDraw) {
            const int damage =
                BattleHit::damage(BattleHit::roll(1000, heroDraw), BattleHit::roll(0, enemyDraw));
            EXPECT_GE(damage, 1988);
            EXPECT_LE(damage, 2002);
        }
}

// The check text --------------------------------------------------------------------------

anvilserver::ServerConfig sharedSettings()
{
    return anvilserver::loadServerConfig(std::string(ANVIL_DATA_DIR) + "/settings.json", ANVIL_DATA_DIR);
}

struct ReportNumbers
{
    int32_t userIdx;
    int hit, dmg, earned;
};

TEST(BattleCheckText, IsWhatTheServerComputes)
{
    const anvilserver::ServerConfig config = sharedSettings();
    const GameSettings& settings = GameSettings::getInstance();
    ASSERT_EQ(settings.checkM, config.checkM);
    ASSERT_EQ(settings.checkQ1, config.checkQ1);
    ASSERT_EQ(settings.checkQ2, config.checkQ2);
    const ReportNumbers cases[] = {
        {42, 3, 6000, 71},
        {1, 1, 1, 1},
        {-1, 5, 12, 0}, // before registration
        // Products past the int range wrap as the client's arithmetic always has.
        {2000000, 1000000, INT_MAX, 5},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    };
    for (const ReportNumbers& c : cases) {
        const int32_t check = BattleHit::checkValue(c.hit, c.dmg, c.userIdx, settings.checkM,
                                                    settings.checkQ1, settings.checkQ2);
        EXPECT_EQ(BattleHit::checkText(c.userIdx, c.hit, c.dmg, c.earned, check),
                  anvilserver::battleCheckText(config, c.userIdx, c.hit, c.dmg, c.earned))
            << c.userIdx << " " << c.hit << " " << c.dmg;
    }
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
