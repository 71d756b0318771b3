// The feedback of a hit, stepped frame by frame: the spark on its grid, the
// one-at-a-time shake, the rising gold and the critical flash; then the battle
// screen drawn with the generated art.

#include <set>
#include <utility>

#include "HeroLayerBattleTest.h"

#include "engine/core/GLView.h"
#include "engine/render/Renderer.h"

using namespace engine;

namespace {

class HeroLayerBattleEffects : public HeroLayerBattle
{
protected:
    std::vector<Sprite*> sparks() const
    {
        std::vector<Sprite*> found;
        for (int frame = 1; frame <= 5; ++frame)
            for (Sprite* spark : effects("Images/effect/battle_" + std::to_string(frame) + ".png"))
                found.push_back(spark);
        return found;
    }
};

TEST_F(HeroLayerBattleEffects, SparksLandOnTheNinePointsOfTheGrid)
{
    startFight();
    std::set<std::pair<float, float>> points;
    for (int hit = 0; hit < 120; ++hit) {
        screen->stage().playHitSpark();
        for (Sprite* spark : sparks())
            points.insert({spark->getPosition().x, spark->getPosition().y});
        stepSeconds(0.2f);
        ASSERT_TRUE(sparks().empty()) << "each spark removes itself when its five frames have run";
    }
    std::set<std::pair<float, float>> grid;
    for (float x : {500.f, 600.f, 700.f})
        for (float y : {290.f, 390.f, 490.f})
            grid.insert({x, y});
    EXPECT_EQ(points, grid);
}

TEST_F(HeroLayerBattleEffects, TwoHitsTwoHundredthsApartGiveTwoSparksAndOneShake)
{
    startFight();
    Sprite* mob = screen->stage().m_pMobSprite;
    ASSERT_NE(mob, nullptr);
    screen->battle().playEffect_battlev2();
    EXPECT_TRUE(screen->stage().m_bMobShaking);
    stepFrame();
    EXPECT_NE(mob->getScale(), 1.55f) << "shaking";
    screen->battle().playEffect_battlev2();
    EXPECT_EQ(sparks().size(), 2u);
    EXPECT_EQ(goldLabels().size(), 2u);
    EXPECT_EQ(mob->getNumberOfRunningActions(), 1u) << "the second hit starts no shake of its own";

    stepSeconds(0.06f);
    EXPECT_FALSE(screen->stage().m_bMobShaking);
    EXPECT_FLOAT_EQ(mob->getScale(), 1.55f);
    screen->battle().playEffect_battlev2();
    EXPECT_TRUE(screen->stage().m_bMobShaking) << "a hit after the shake shakes again";
}

TEST_F(HeroLayerBattleEffects, GoldRisesFromOneOfFiveColumnsAndGoesAfterASecond)
{
    startFight();
    std::set<float> columns;
    for (int shown = 0; shown < 100; ++shown) {
        screen->stage().playEffect_coin(0, 71);
        for (Node* label : goldLabels())
            columns.insert(label->getPosition().x);
        stepSeconds(1.1f);
    }
    EXPECT_EQ(columns, (std::set<float>{515, 585, 655, 725, 795}));

    screen->stage().playEffect_coin(0, 71);
    ASSERT_EQ(goldLabels().size(), 1u);
    auto* label = dynamic_cast<LabelAtlas*>(goldLabels()[0]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "71");
    EXPECT_EQ(label->getPosition().y, 360);
    EXPECT_EQ(label->getAnchorPoint(), Vec2(0, 0.5f));
    EXPECT_EQ(label->getLocalZOrder(), 10);
    ASSERT_EQ(label->getChildren().size(), 1u);
    EXPECT_EQ(dynamic_cast<Sprite*>(label->getChildren()[0])->getSourceName(), "Images/Text/encoinplus.png");
    EXPECT_EQ(label->getOpacity(), 0);
    stepFrame();
    EXPECT_EQ(label->getOpacity(), 255);
    stepSeconds(0.5f);
    EXPECT_GT(label->getPosition().y, 360) << "rising";
    ASSERT_EQ(goldLabels().size(), 1u);
    stepSeconds(0.6f);
    EXPECT_TRUE(goldLabels().empty()) << "removed a second after it showed, halfway up";
}

TEST_F(HeroLayerBattleEffects, NoGoldLabelForNothing)
{
    startFight();
    screen->stage().playEffect_coin(0, 0);
    screen->stage().playEffect_coin(0, -5);
    EXPECT_TRUE(goldLabels().empty());
}

TEST_F(HeroLayerBattleEffects, CriticalFlashesAndShowsItsCaptionForASecond)
{
    startFight();
    screen->stage().playEffect_critical(0);
    ASSERT_EQ(effects("Images/effect/success2_e.png").size(), 1u);
    EXPECT_EQ(effects("Images/effect/success2_e.png")[0]->getPosition(), Vec2(640, 360));
    Sprite* caption = nullptr;
    for (Node* child : screen->getChildren())
        if (auto* sprite = dynamic_cast<Sprite*>(child);
            sprite && sprite->getSourceName() == "Images/Text/critical.png")
            caption = sprite;
    ASSERT_NE(caption, nullptr);
    RefPtr<Sprite> keep(caption); // past its removal, so that the last check reads a live node
    EXPECT_EQ(caption->getPosition(), Vec2(640, 432));
    stepFrame();
    EXPECT_EQ(caption->getOpacity(), 255);
    // The flash alternates its two pictures, 0.1 s each, starting with the second.
    EXPECT_EQ(effects("Images/effect/success2_2.png").size(), 1u);
    stepSeconds(0.1f);
    EXPECT_EQ(effects("Images/effect/success2_1.png").size(), 1u);
    stepSeconds(0.75f);
    EXPECT_TRUE(effects("Images/effect/success2_1.png").empty() &&
                effects("Images/effect/success2_2.png").empty());
    EXPECT_EQ(caption->getParent(), screen) << "the caption stays its full second";
    stepSeconds(0.2f);
    EXPECT_EQ(caption->getParent(), nullptr);
}

TEST_F(HeroLayerBattleEffects, WithoutTheSparkPictureTheKillIsStillHandled)
{
    startFight(R"("dprogress":1,"enemy_nowhp":10)");
    FileUtils::getInstance().setSearchPaths({ANVIL_DATA_DIR});
    script(battleReply(R"("dprogress":2)"));
    screen->battle().playEffect_battlev2();
    EXPECT_TRUE(sparks().empty());
    stepSeconds(0.3f);
    EXPECT_FALSE(screen->m_bBattleRunning);
    EXPECT_TRUE(logged("TouchOff from QuestDialogBoxBattleCloseAds"));
    ASSERT_TRUE(awaitReply());
}

// Pictures -----------------------------------------------------------------------------------------

class HeroLayerBattlePicture : public HeroLayerBattleEffects
{
protected:
    void SetUp() override
    {
        HeroLayerBattleEffects::SetUp();
        if (std::string why = startDrawing({"Images/effect/battle_1.png", "Images/mob/1.png"}); !why.empty())
            GTEST_SKIP() << why;
        user->m_nCacheBaseSpd = 3;
        screen = buildScreen();
        stepFrame();
        before = readFrame();
    }

    std::vector<uint8_t> before;
};

TEST_F(HeroLayerBattlePicture, FightWithASparkAndTheRisingGold)
{
    startFight(R"("icon":1,"enemy_nowhp":50000)");
    screen->battle().playEffect_battlev2();
    stepFrame();
    stepFrame();
    std::vector<uint8_t> during = readFrame();
    // The full red bar of the HP left, and the enemy over the dimmed screen.
    EXPECT_EQ(pixel(during, 690, 685) >> 8, 0xff0000u);
    EXPECT_NE(pixel(during, 640, 200), pixel(before, 640, 200));
    // The dim layer darkens what lies outside the battle screen's own nodes.
    auto brightness = [](uint32_t rgba) { return (rgba >> 24) + (rgba >> 16 & 0xff) + (rgba >> 8 & 0xff); };
    EXPECT_LT(brightness(pixel(during, 200, 150)), brightness(pixel(before, 200, 150)));
    ASSERT_EQ(sparks().size(), 1u);
    const Vec2 spark = sparks()[0]->getPosition();
    EXPECT_NE(pixel(during, static_cast<int>(spark.x), static_cast<int>(spark.y)),
              pixel(before, static_cast<int>(spark.x), static_cast<int>(spark.y)));
    writeScreenshot(during, "herolayer_battle.png");
}

} // namespace
