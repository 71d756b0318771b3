// Numbers that a processor with a fused multiply-add would change if the build let it fuse: each case
// sits where a product rounded on its own and one rounded together with the next addition fall on
// different sides of a whole number, a bar's edge or a truncation. The expected values are the game's,
// every operation rounded on its own, as the server and every other build compute them.

#include <cstdint>
#include <iomanip>
#include <string>

#include <gtest/gtest.h>

#include "BattleRules.h"
#include "ClientArithmetic.h"
#include "HeroStats.h"
#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"
#include "engine/core/GLView.h"

using namespace engine;

namespace {

// The screen ------------------------------------------------------------------------------------------

// Frames the 1280 × 720 design fills across: the side bars are none and the top and bottom bars whole,
// where a fused product leaves a bar of −0.0000076 pixels and one of 95.99999.
TEST(ShowAll, AFrameTheDesignFillsAcrossHasWholeBars)
{
    GLView::setRenderingEnabled(false);
    const struct
    {
        int width, height;
        Vec2 origin;
    } frames[] = {
        {1024, 768, {0, 96}},
        {2048, 1536, {0, 192}},
        {2208, 1242, {0, 0}},
    };
    for (const auto& frame : frames) {
        RefPtr<GLView> view = GLView::create(frame.width, frame.height);
        view->setDesignResolutionSize(1280, 720);
        const Vec2 origin = view->getViewportOrigin();
        EXPECT_TRUE(origin.x == frame.origin.x && origin.y == frame.origin.y)
            << frame.width << "x" << frame.height << ": the design starts at " << std::setprecision(9)
            << origin.x << ", " << origin.y << " instead of " << frame.origin.x << ", " << frame.origin.y;
    }
    AutoreleasePool::instance().drain(); // the views' pending releases, as a frame's end runs them
    GLView::setRenderingEnabled(true);
}

// The battle -----// The battle
// ------------------------------------------------------------------------------------------

// Attack 129's roll is 127.355 rounded once but 127.35499999999999 rounded twice; against defence 29 the
// difference of the rolls is a whole number, so the truncated damage moves by one.
TEST(BattleNumbers, AHitsDamageIsTheGamesOnEveryProcessor)
{
    const struct
    {
        int attack, defence, heroDraw, enemyDraw, damage;
    } hits[] = {
        {129, 29, 0, 0, 198},  {129, 29, 1, 0, 200}, {258, 58, 2, 0, 401},
        {258, 158, 0, 1, 196}, {515, 15, 0, 1, 992}, {5, 5, 1, 0, 2},
    };
    for (const auto& hit : hits)
        EXPECT_EQ(client::hitDamage(hit.attack, hit.heroDraw, hit.defence, hit.enemyDraw), hit.damage)
            << hit.attack << " against " << hit.defence << ", draws " << hit.heroDraw << " and "
            << hit.enemyDraw;
}

anvilserver::HeroStats heroOfAttack(int attack)
{
    anvilserver::HeroStats hero;
    hero.base.atk = attack;
    return hero;
}

// The server refuses a report whose hits exceed its bound, so the bound must be the client's strongest
// hit to the unit: a phone that rounded differently would have its honest reports refused.
TEST(BattleNumbers, TheStrongestHitIsTheServersBound)
{
    const struct
    {
        int attack, defence, advantage, bonus, strongest;
    } bounds[] = {
        {129, 29, 0, 0, 400},  {258, 58, 0, 0, 802},  {258, 158, 0, 0, 404}, {5, 5, 0, 0, 4},
        {1000, 0, 0, 0, 4004}, {129, 29, 25, 3, 503}, {129, 29, 50, 0, 600}, {129, 29, -30, 0, 280},
    };
    for (const auto& bound : bounds) {
        EXPECT_EQ(client::strongestHit(bound.attack, bound.defence, bound.advantage, bound.bonus),
                  bound.strongest)
            << bound.attack << " against " << bound.defence << ", advantage " << bound.advantage;
        EXPECT_EQ(anvilserver::maxDamagePerHit(heroOfAttack(bound.attack), bound.defence, bound.advantage,
                                               bound.bonus),
                  bound.strongest)
            << bound.attack << " against " << bound.defence << ", advantage " << bound.advantage;
    }
    int differing = 0;
    for (int attack = 1; attack <= 20000; ++attack)
        for (int defence : {0, 1, 29, 58, 158, 467, 1000, 5000})
            differing += client::strongestHit(attack, defence, 0, 0) !=
                         anvilserver::maxDamagePerHit(heroOfAttack(attack), defence, 0, 0);
    EXPECT_EQ(differing, 0) << "attacks whose strongest hit the client and the server compute differently";
}

TEST(BattleNumbers, TheAttackIsTheServers)
{
    for (int defence = 0; defence <= 12; ++defence) {
        anvilserver::HeroStats hero;
        hero.base = {.atk = 900, .def = defence};
        hero.added = {.atk = 50, .def = 2 * defence};
        EXPECT_EQ(client::attackValue(900, 50, defence, 2 * defence), anvilserver::attackValue(hero));
    }
}

} // namespace
