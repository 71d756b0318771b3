// The status panel refreshed from the player record.

#include "HeroLayerScreenTest.h"

using namespace engine;

namespace {

class HeroLayerStatus : public HeroLayerScreenTest
{
};

TEST_F(HeroLayerStatus, ElementOfASlotInBothLanguages)
{
    for (bool korean : {false, true}) {
        SCOPED_TRACE(korean ? "Korean" : "English");
        setLanguage(korean);
        user->m_Items[4].name = "Wand";
        user->m_Items[4].namekr = "지팡이";
        user->m_Items[4].attribute = 2;
        HeroLayer* screen = buildScreen();
        ASSERT_NE(screen->status().m_pSlotName[4], nullptr);
        EXPECT_EQ(screen->status().m_pSlotName[4]->getString(), korean ? "지팡이\n(불)" : "Wand\n(Fire)");
        EXPECT_EQ(screen->status().m_pSlotName[4]->getColor(), Color3B(255, 100, 100));
    }
}

TEST_F(HeroLayerStatus, UnknownElementKeepsTheNameColourAndWhitensTheElementLabel)
{
    user->m_Items[1].attribute = 3;
    user->m_nCacheAttr = 5;
    HeroLayer* screen = buildScreen();
    EXPECT_EQ(screen->status().m_pElementLabel->getString(), "Elemental : Dark");
    EXPECT_EQ(screen->status().m_pElementLabel->getColor(), Color3B(180, 180, 180));

    user->m_Items[1].attribute = 9;
    user->m_nCacheAttr = 9;
    screen->updateHeroStat();
    EXPECT_EQ(screen->status().m_pSlotName[1]->getString(), "Empty\n(Unknown)");
    EXPECT_EQ(screen->status().m_pSlotName[1]->getColor(), Color3B(51, 204, 0));
    EXPECT_EQ(screen->status().m_pElementLabel->getString(), "Elemental : Unknown");
    EXPECT_EQ(screen->status().m_pElementLabel->getColor(), Color3B::WHITE);
}

TEST_F(HeroLayerStatus, SlotBonusListsPositiveAddedStatsInOrder)
{
    HeroLayer* screen = buildScreen();
    _ItemInfo& item = user->m_Items[0];
    item.atkAdded = 5;
    item.defAdded = 0;
    item.spdAdded = -2;
    item.hpAdded = 12;
    screen->updateHeroStat();
    EXPECT_EQ(screen->status().m_pSlotBonus[0]->getString(), "ATK +5\nHP +12");

    item = {};
    item.defAdded = 1;
    item.spdAdded = 2;
    item.lukAdded = 3;
    screen->updateHeroStat();
    EXPECT_EQ(screen->status().m_pSlotBonus[0]->getString(), "DEF +1\nAUTO +2\nLUK +3");

    item = {};
    screen->updateHeroStat();
    EXPECT_EQ(screen->status().m_pSlotBonus[0]->getString(), "");
}

TEST_F(HeroLayerStatus, StatusRowsAndBonusPlacement)
{
    struct Case
    {
        int added;
        const char* text;
    } cases[] = {{12, "(+12)"}, {-3, "(-3)"}, {0, " "}};
    HeroLayer* screen = buildScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.added);
        user->m_nCacheBaseAtk = 1000 + c.added * 1000; // values of several widths
        user->m_nCacheAddedAtk = c.added;
        user->m_nCacheBaseLuk = 7;
        user->m_nCacheAddedLuk = -c.added;
        screen->updateHeroStat();
        Label* value = screen->status().m_pStatValue[0];
        Label* bonus = screen->status().m_pStatBonus[0];
        ASSERT_NE(value, nullptr);
        ASSERT_NE(bonus, nullptr);
        EXPECT_EQ(value->getString(), std::to_string(user->m_nCacheBaseAtk));
        EXPECT_EQ(bonus->getString(), c.text);
        EXPECT_GT(value->getContentSize().width, 0);
        // 5 points after the end of the value's text, which starts at 208.
        EXPECT_FLOAT_EQ(bonus->getPositionX(), value->getPositionX() + value->getContentSize().width + 5);
        EXPECT_FLOAT_EQ(bonus->getPositionY(), 176);
        EXPECT_EQ(screen->status().m_pStatValue[3]->getString(), "7");
        EXPECT_FLOAT_EQ(screen->status().m_pStatBonus[3]->getPositionY(), 71);
    }
}

TEST_F(HeroLayerStatus, RefreshWithoutSelectionLeavesTheSelectedPanel)
{
    user->m_Items[0].price_enforce = 500;
    HeroLayer* screen = buildScreen();
    screen->updateHeroStat();
    EXPECT_EQ(screen->status().m_pUpgradeCost->getString(), "0G");
    EXPECT_EQ(screen->status().m_pSelectedName->getString(), "Please choose Item");
    EXPECT_EQ(screen->status().m_pSelectedImage->getSourceName(), "Images/items/equipnone.png");
}

TEST_F(HeroLayerStatus, RefreshFollowsTheSelectedPiece)
{
    HeroLayer* screen = buildScreen();
    screen->MenuCallback(findButton(screen, 6));
    ASSERT_EQ(screen->status().m_nSelectedEquip, 5);
    user->m_Items[5].price_enforce = 20000;
    user->m_Items[5].price_enchant = 1500;
    user->m_Items[5].icon = 7;
    user->m_Items[5].lukAdded = 4;
    screen->updateHeroStat();
    EXPECT_EQ(screen->status().m_pUpgradeCost->getString(), "20,000G ");
    EXPECT_EQ(screen->status().m_pEnchantCost->getString(), "1,500G ");
    EXPECT_EQ(screen->status().m_pSelectedBonus->getString(), "LUK +4");
    EXPECT_EQ(screen->status().m_pSelectedImage->getSourceName(), "Images/items/equip7.png");
}

TEST_F(HeroLayerStatus, SlotPictureFollowsTheIcon)
{
    user->m_Items[8].icon = -1;
    HeroLayer* screen = buildScreen();
    EXPECT_EQ(screen->status().m_pSlotImage[8]->getSourceName(), "icon_lock.png");

    user->m_Items[8].icon = 7;
    screen->updateHeroStat();
    EXPECT_EQ(screen->status().m_nSlotIcon[8], 7);
    EXPECT_EQ(screen->status().m_pSlotImage[8]->getSourceName(), "Images/items/equip7.png");
    EXPECT_EQ(screen->status().m_pSlotImage[8]->getTextureRect(), Rect(0, 0, 27, 27));

    // A picture that cannot be loaded leaves the former one.
    user->m_Items[8].icon = 55;
    screen->updateHeroStat();
    EXPECT_EQ(screen->status().m_nSlotIcon[8], 55);
    EXPECT_EQ(screen->status().m_pSlotImage[8]->getSourceName(), "Images/items/equip7.png");
}

TEST_F(HeroLayerStatus, ProtectionCountAndGrade)
{
    setLanguage(true);
    HeroLayer* screen = buildScreen();
    user->m_nABPotion = 12;
    user->m_nCacheGrade = 4;
    user->m_nCacheAttr = 1;
    screen->updateHeroStat();
    EXPECT_EQ(screen->status().m_pProtectCount->getString(), "12 개 ");
    EXPECT_EQ(screen->status().m_nShownGrade, 4);
    EXPECT_EQ(screen->status().m_pElementLabel->getString(), "속성 : 물 ");
    EXPECT_EQ(screen->status().m_pElementLabel->getColor(), Color3B(102, 204, 255));
}

TEST_F(HeroLayerStatus, ChangedCallbacks)
{
    HeroLayer* screen = buildScreen();
    user->m_nABPotion = 3;
    user->m_nCoin = 777;
    screen->OnUserDataChangedCallback(nullptr);
    EXPECT_EQ(screen->status().m_pProtectCount->getString(), "3 ea");
    EXPECT_EQ(screen->status().m_nCoinTarget, 0);
    screen->OnUserDataChangedCallbackWithCoin(nullptr);
    EXPECT_EQ(screen->status().m_nCoinTarget, 777);
}

} // namespace
