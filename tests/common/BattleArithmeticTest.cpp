// The arithmetic the game module and the game server share (common/BattleArithmetic.h), tested once for
// both: one hit's damage, critical, element and gold, the bounds the server holds a report to, the
// multiplayer hit, the check values with their guards, and the server's rules computing with the same
// functions.

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "BattleArithmetic.h"
#include "BattleRules.h"
#include "HeroStats.h"
#include "MultiplayRules.h"
#include "ServerConfig.h"

using namespace BattleArithmetic;

namespace {

struct ArithmeticCase
{
    const char* name;
    int64_t actual;
    int64_t expected;
};

// The extremes of an attack of 1000 against defence 0: hero draws 0…6, enemy draws 0…1.
const double kWeakestHero = roll(1000, 0), kStrongestHero = roll(1000, 6);
const double kToughestEnemy = roll(0, 1), kWeakestEnemy = roll(0, 0);

const ArithmeticCase kArithmeticCases[] = {
    {"AttackAddsAFifthOfTheDefence", attackValue(900, 50, 200, 54), 1000},
    {"HeroDrawsUpToSix", drawLimit(1000), 6},
    {"EnemyOfNoDefenceDrawsUpToOne", drawLimit(0), 1},
    {"LowestDamageOfAttack1000", damage(kWeakestHero, kToughestEnemy), 1988},
    {"HighestDamageOfAttack1000", damage(kStrongestHero, kWeakestEnemy), 2002},
    {"AttackBelowDefenceStillDeals1", damage(roll(10, 1), roll(500, 0)), 1},
    {"SlowHeroCritsFrom80", criticalThreshold(50), 80},
    {"Speed799IsItsOwnThreshold", criticalThreshold(799), 799},
    {"FastHeroCritsUpTo800", criticalThreshold(5000), 800},
    {"AdvantageScalesAndAdds", withElement(10, 20, 3), 15},
    {"AdvantageRoundsHalfUp", withElement(5, 10, 0), 6},
    {"AdvantageBelowHalfTruncates", withElement(4, 10, 0), 4},
    {"DisadvantageTruncatesToAtLeast1", withElement(1, -50, 0), 1},
    {"DisadvantageHasNoBonus", withElement(9, -50, 7), 4},
    {"NoAdvantageNoBonus", withElement(9, 0, 7), 9},
    {"GoldIsTheHitsShareOfTheWorth", gold(7, 1000, 100), 71},
    {"EnemyWorthNothingStillPays1", gold(2000, 0, 100), 1},
    {"EnemyWithoutHpPays1", gold(2000, 1000, 0), 1},
    {"GoldOfAHugeHitStopsAtTheIntCeiling", gold(2000000000, 2000000000, 1), INT_MAX},
    {"SumsStopAtTheIntCeiling", saturatingAdd(INT_MAX - 1, 5), INT_MAX},
    {"ACriticalDoublesBeforeTheElement", hitDamage(1000, 6, 0, 0, true, 20, 3), 4808},
    // The check values' guards: what the settings may hold must not divide by zero or overflow.
    {"ACheckDividedBy0Is0", reportCheckValue(3, 6000, 42, 7, 3, 0), 0},
    {"IntMinDividedByMinus1Wraps", guardedQuotient(INT_MIN, -1), INT_MIN},
    {"ADamageOfIntMinOverQ1OfMinus1Wraps", hitScore(0, INT_MIN, 7, -1), INT_MIN},
    {"AnEndCheckWithQ3Of0Is0", endCheckValue(3, 60, 5, 1234, 7, 3, 0), 0},
    {"AnEndCheckWithQ3OfMinus1Is0", endCheckValue(3, 60, 5, INT64_MIN, 7, 3, -1), 0},
};

void PrintTo(const ArithmeticCase& c, std::ostream* os)
{
    *os << c.name;
}

class Arithmetic : public ::testing::TestWithParam<ArithmeticCase>
{
};

TEST_P(Arithmetic, GivesTheGamesNumbers)
{
    EXPECT_EQ(GetParam().actual, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Hit, Arithmetic, ::testing::ValuesIn(kArithmeticCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The critical rule at its edges: a draw below the threshold is a critical, the threshold itself is not.
TEST(Critical, ADrawBelowTheHeldThresholdIsACritical)
{
    const struct
    {
        int draw, speed;
        bool critical;
    } cases[] = {
        {0, 0, true},      {79, 50, true},    {80, 50, false},    {798, 799, true},
        {799, 799, false}, {799, 5000, true}, {800, 5000, false}, {8000, 5000, false},
        {100, 101, true},  {101, 101, false}, {80, 80, false},    {79, 80, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isCritical(c.draw, c.speed), c.critical) << "draw " << c.draw << ", speed " << c.speed;
}

// The bounds are the least and the most a hit reaches over every draw and the critical.
TEST(HitBounds, AreWhatTheDrawsReachAtTheirExtremes)
{
    const struct
    {
        int attack, enemyDef, advantage, bonus;
    } cases[] = {
        {1000, 0, 0, 0}, {1000, 300, 20, 3}, {5000, 4000, -30, 7}, {12, 900, 50, 2}, {800, 0, -100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.attack) + " against " + std::to_string(c.enemyDef));
        int least = INT_MAX, most = INT_MIN;
        for (int heroDraw = 0; heroDraw <= drawLimit(c.attack); ++heroDraw)
            for (int enemyDraw = 0; enemyDraw <= drawLimit(c.enemyDef); ++enemyDraw)
                for (bool critical : {false, true}) {
                    const int dealt =
                        hitDamage(c.attack, heroDraw, c.enemyDef, enemyDraw, critical, c.advantage, c.bonus);
                    least = std::min(least, dealt);
                    most = std::max(most, dealt);
                }
        EXPECT_EQ(minHitDamage(c.attack, c.enemyDef, c.advantage, c.bonus), least);
        EXPECT_EQ(maxHitDamage(c.attack, c.enemyDef, c.advantage, c.bonus), most);
    }
}

TEST(MultiplayHit, ElementBoosterAndLevelApplyInIntegerTenths)
{
    const struct
    {
        const char* name;
        int draw, attr, mobAttr, item;
        bool best;
        int damage;
    } cases[] = {
        {"draws 0–9 deal 9", 9, 3, 3, 0, false, 9},
        {"draws 10–19 deal 10", 19, 3, 3, 0, false, 10},
        {"draw 20 deals 11", 20, 3, 3, 0, false, 11},
        {"booster 2 and the highest level: 10 → 12 → 13", 10, 0, 0, 2, true, 13},
        {"none against fire: 9 → 7", 9, 0, 2, 0, false, 7},
        {"water against wind: 9/10", 10, 1, 4, 0, false, 9},
        {"wind against water: 11/10", 10, 4, 1, 0, false, 11},
        {"fire against water (d − 1): 9/10", 10, 2, 1, 0, false, 9},
        {"water against fire (d + 1): 11/10", 10, 1, 2, 0, false, 11},
        {"an element against none: 11/10", 10, 5, 0, 0, false, 11},
        {"booster 1", 10, 3, 3, 1, false, 11},
        {"an unknown booster counts for nothing", 10, 3, 3, 7, false, 10},
        {"an unknown element is an even match", 10, 9, 3, 0, false, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(multiplayHitDamage(c.draw, c.attr, c.mobAttr, c.item, c.best), c.damage) << c.name;
}

// The server ------------------------------------------------------------------------------------------

anvilserver::ServerConfig sharedSettings()
{
    return anvilserver::loadServerConfig(std::string(ANVIL_DATA_DIR) + "/settings.json", ANVIL_DATA_DIR);
}

// The server holds a report to the bounds of exactly the hits the client rolls.
TEST(ServerBounds, AreTheClientsHitsAtTheirExtremes)
{
    anvilserver::HeroStats hero;
    hero.base = anvilserver::Stats{900, 200, 0, 0, 0};
    hero.added = anvilserver::Stats{50, 54, 0, 0, 0};
    const int attack = attackValue(900, 50, 200, 54);
    for (int advantage : {-30, 0, 25}) {
        EXPECT_EQ(anvilserver::maxDamagePerHit(hero, 300, advantage, 4),
                  maxHitDamage(attack, 300, advantage, 4));
        EXPECT_EQ(anvilserver::minDamagePerHit(hero, 300, advantage),
                  minHitDamage(attack, 300, advantage, 0));
    }
    int most = 0;
    for (int draw = 0; draw <= kMultiplayDrawMax; ++draw)
        most = std::max(most, multiplayHitDamage(draw, 1, 2, 2, true) * 2);
    EXPECT_EQ(anvilserver::maxMultiplayHit(1, 2, 2, true), most);
}

// What the client seals a report and a game's end with is what the server checks, with the shared
// settings' constants, including where the products wrap.
TEST(ServerChecks, SealWhatTheClientSeals)
{
    const anvilserver::ServerConfig config = sharedSettings();
    const struct
    {
        int32_t userIdx;
        int hit, dmg, earned;
    } reports[] = {{42, 3, 6000, 71},
                   {1, 1, 1, 1},
                   {-1, 5, 12, 0},
                   {2000000, 1000000, INT_MAX, 5},
                   {INT_MAX, INT_MAX, INT_MAX, INT_MAX}};
    for (const auto& c : reports) {
        const int32_t check =
            reportCheckValue(c.hit, c.dmg, c.userIdx, config.checkM, config.checkQ1, config.checkQ2);
        EXPECT_EQ(anvilserver::battleCheckText(config, c.userIdx, c.hit, c.dmg, c.earned),
                  reportCheckText(c.userIdx, c.hit, c.dmg, c.earned, check));
    }
    const struct
    {
        int64_t gameId, mpidx;
        int hit, dmg;
    } ends[] = {{7, 123456789012LL, 40, 520}, {2000000000, 987654321, 1000000, INT_MAX}, {1, 1, 0, 0}};
    for (const auto& c : ends)
        EXPECT_EQ(anvilserver::multiplayCheckText(config, c.gameId, c.mpidx, c.hit, c.dmg),
                  endCheckText(c.hit, c.dmg,
                               endCheckValue(c.hit, c.dmg, c.gameId, c.mpidx, config.checkM, config.checkQ1,
                                             config.checkQ3)));
}

} // namespace
