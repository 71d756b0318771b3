// The main menu's buttons, the touch rule, the back key and the per-frame
// handler's own steps.

#include <algorithm>
#include <cstdlib>

#include "HeroLayerScreenTest.h"
#include "Native.h"

#include "engine/base/Log.h"

using namespace engine;

namespace {

constexpr int kQuestDialogTag = 43142;

class HeroLayerMenu : public HeroLayerScreenTest
{
protected:
    void SetUp() override
    {
        HeroLayerScreenTest::SetUp();
        user->m_nCoin = 0;
        user->m_Items[2].price_enforce = 1234;
        user->m_Items[2].price_enchant = 0;
        user->m_Items[2].atkAdded = 5;
        user->m_Items[2].name = "Axe";
        user->m_Items[2].attribute = 2;
        user->m_Items[2].icon = 4;
        user->m_Items[7].level = -1; // not owned
        user->m_Items[7].price_enforce = 5000;
        screen = buildScreen();
    }

    // The centre of a button, where a tap hits it.
    void tapButton(int tag)
    {
        MenuItem* item = findButton(screen, tag);
        ASSERT_NE(item, nullptr) << tag;
        Rect box = item->rect();
        tap(box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2);
    }

    MenuItemToggle* toggle() { return dynamic_cast<MenuItemToggle*>(findButton(screen, 21)); }
    Node* questDialog() { return screen->getChildByTag(kQuestDialogTag); }

    // Whether a label under `node` reads `text`.
    static bool showsText(Node* node, const std::string& text)
    {
        auto* label = dynamic_cast<Label*>(node);
        if (label && label->getString() == text)
            return true;
        for (Node* child : node->getChildren())
            if (showsText(child, text))
                return true;
        return false;
    }

    HeroLayer* screen = nullptr;
};

TEST_F(HeroLayerMenu, OwnedSlotBecomesTheSelection)
{
    tapButton(3);
    EXPECT_EQ(screen->status().m_nSelectedEquip, 2);
    EXPECT_EQ(screen->status().m_pUpgradeCost->getString(), "1,234G ");
    EXPECT_EQ(screen->status().m_pEnchantCost->getString(), "Best Stat");
    EXPECT_EQ(screen->status().m_pSelectedName->getString(), "Axe\n(Fire)");
    EXPECT_EQ(screen->status().m_pSelectedName->getColor(), Color3B(255, 100, 100));
    EXPECT_EQ(screen->status().m_pSelectedBonus->getString(), "ATK +5");
    // The slot's picture, rectangle included, is now the selected piece's.
    EXPECT_EQ(screen->status().m_pSelectedImage->getTexture(),
              screen->status().m_pSlotImage[2]->getTexture());
    EXPECT_EQ(screen->status().m_pSelectedImage->getTextureRect(), Rect(0, 0, 24, 24));
    EXPECT_TRUE(logged("MenuCallback"));
}

TEST_F(HeroLayerMenu, AnyButtonClosesAnOpenWebViewFirst)
{
    testhost::takeCalls();
    Native::m_bIsOpenedWebview = true;
    screen->m_bRequestPending = true; // closed even when the tap itself is ignored
    tapButton(0);
    std::vector<std::string> calls = testhost::takeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CloseWebViewWithoutAnimation"), 1);
    EXPECT_FALSE(Native::m_bIsOpenedWebview);
}

TEST_F(HeroLayerMenu, PriceBelowOneIsTheBestClass)
{
    setLanguage(true);
    user->m_Items[0].price_enforce = 0;
    user->m_Items[0].price_enchant = 99;
    screen = buildScreen();
    tapButton(1);
    EXPECT_EQ(screen->status().m_pUpgradeCost->getString(), "최고 등급 ");
    EXPECT_EQ(screen->status().m_pEnchantCost->getString(), "99G ");
}

TEST_F(HeroLayerMenu, UnownedSlotKeepsTheSelectionAndOffersThePurchase)
{
    tapButton(3);
    tapButton(8);
    EXPECT_EQ(screen->status().m_nSelectedEquip, 2);
    EXPECT_EQ(screen->forge().m_nBuyEquipType, 7);
    EXPECT_EQ(screen->status().m_pUpgradeCost->getString(), "1,234G ");
    EXPECT_EQ(screen->status().m_pSelectedName->getString(), "Axe\n(Fire)");
    ASSERT_NE(questDialog(), nullptr);
    EXPECT_TRUE(screen->m_bTouchBlocked);
    EXPECT_TRUE(logged("TouchOff from QuestDialogBoxWithYesNo"));
    EXPECT_TRUE(showsText(questDialog(),
                          "I have to buy helmet!! (heh!! Why you don’t buy~) castellan!! \nCost : 5000G"));
}

TEST_F(HeroLayerMenu, UpgradeAndEnchantWithoutASelectionAskForOne)
{
    for (int tag : {11, 12}) {
        SCOPED_TRACE(tag);
        screen = buildScreen();
        tapButton(tag);
        EXPECT_TRUE(screen->m_bTouchBlocked);
        EXPECT_TRUE(logged(tag == 11 ? "TouchOff from Menucallbalck - Enforce"
                                     : "TouchOff from Menucallbalck - Enchant"));
        ASSERT_NE(questDialog(), nullptr);
        EXPECT_TRUE(showsText(questDialog(), tag == 11 ? "Choose apparatus which could be strengthened."
                                                       : "Choose apparatus which could be enchant."));
        // Closing the blacksmith's line gives the menu back.
        screen->dialogs().OnQuestDialogBoxOkButton(questDialog());
        EXPECT_EQ(questDialog(), nullptr);
        EXPECT_FALSE(screen->m_bTouchBlocked);
        EXPECT_TRUE(logged("TouchOn from OnQuestDialogBoxOkButton"));
    }
}

TEST_F(HeroLayerMenu, UpgradeAndEnchantWithASelectionGoToTheirRequest)
{
    for (int tag : {11, 12}) {
        SCOPED_TRACE(tag);
        screen = buildScreen();
        tapButton(3);
        tapButton(tag);
        EXPECT_TRUE(logged(tag == 11 ? "TouchOff from Menucallbalck - Enforce"
                                     : "TouchOff from Menucallbalck - Enchant"));
        EXPECT_TRUE(screen->m_bRequestPending);
        EXPECT_EQ(questDialog(), nullptr);
        const char* path = tag == 11 ? "/ancrx_service/upgrade.php" : "/ancrx_service/enchant.php";
        EXPECT_TRUE(stepUntil([&] { return !screen->m_bRequestPending; }));
        EXPECT_EQ(server.requestCount(path), 1u);
    }
}

TEST_F(HeroLayerMenu, ProtectionWithoutTicketsStaysUnticked)
{
    ASSERT_NE(toggle(), nullptr);
    tapButton(21);
    EXPECT_FALSE(screen->forge().m_bUseProtect);
    EXPECT_EQ(toggle()->getSelectedIndex(), 1u);
    ASSERT_NE(questDialog(), nullptr);
    EXPECT_TRUE(showsText(questDialog(), "You don't have EquipProtecter."));
}

TEST_F(HeroLayerMenu, ProtectionWithTicketsStaysTickedUntilTappedAgain)
{
    user->m_nABPotion = 2;
    tapButton(21);
    EXPECT_TRUE(screen->forge().m_bUseProtect);
    EXPECT_EQ(toggle()->getSelectedIndex(), 0u);
    EXPECT_EQ(questDialog(), nullptr);
    tapButton(21);
    EXPECT_FALSE(screen->forge().m_bUseProtect);
    EXPECT_EQ(toggle()->getSelectedIndex(), 1u);
}

TEST_F(HeroLayerMenu, PendingRequestIgnoresEveryButtonAndTheCheckbox)
{
    user->m_nABPotion = 2;
    screen->m_bRequestPending = true;
    for (int tag : {3, 8, 11, 12, 21}) {
        SCOPED_TRACE(tag);
        tapButton(tag);
    }
    EXPECT_EQ(screen->status().m_nSelectedEquip, -1);
    EXPECT_EQ(screen->forge().m_nBuyEquipType, -1);
    EXPECT_FALSE(screen->forge().m_bUseProtect);
    EXPECT_EQ(toggle()->getSelectedIndex(), 1u);
    EXPECT_FALSE(screen->m_bTouchBlocked);
    EXPECT_EQ(questDialog(), nullptr);
    EXPECT_EQ(screen->status().m_pUpgradeCost->getString(), "0G");
}

TEST_F(HeroLayerMenu, BlockedTouchSwitchesTheMenuOffAndLogsThePlace)
{
    screen->blockTouch("Somewhere");
    EXPECT_TRUE(logged("TouchOff from Somewhere"));
    EXPECT_FALSE(screen->m_pMainMenu->isTouchEnabled());
    tapButton(3);
    EXPECT_EQ(screen->status().m_nSelectedEquip, -1);

    screen->m_bBattleRunning = true;
    screen->releaseTouchUnlessFighting("Elsewhere");
    EXPECT_TRUE(screen->m_bTouchBlocked);
    EXPECT_FALSE(logged("TouchOn from Elsewhere"));

    screen->releaseTouch("Elsewhere");
    EXPECT_TRUE(logged("TouchOn from Elsewhere"));
    EXPECT_TRUE(screen->m_pMainMenu->isTouchEnabled());
}

TEST_F(HeroLayerMenu, TouchEndAfterLeavingTheBattleGivesTouchesBack)
{
    screen->m_bTouchBlocked = true;
    tap(10, 10);
    EXPECT_FALSE(screen->m_pMainMenu->isTouchEnabled());
    screen->m_bBattleLeft = true;
    tap(10, 10);
    EXPECT_FALSE(screen->m_bTouchBlocked);
    EXPECT_TRUE(screen->m_pMainMenu->isTouchEnabled());
}

TEST_F(HeroLayerMenu, SlotTapDuringABattleIsBlocked)
{
    screen->m_bBattleRunning = true;
    tapButton(3);
    EXPECT_TRUE(logged("Touch Blocked"));
    EXPECT_EQ(screen->status().m_nSelectedEquip, -1);
}

TEST_F(HeroLayerMenu, BackKey)
{
    testhost::takeCalls();
    screen->blockTouch("Test");
    Director::getInstance()->handleBackKey();
    EXPECT_TRUE(testhost::takeCalls().empty());

    Native::m_bIsOpenedWebview = true;
    Director::getInstance()->handleBackKey();
    EXPECT_EQ(testhost::takeCalls(), std::vector<std::string>{"CloseWebView"});

    screen->releaseTouch("Test");
    Director::getInstance()->handleBackKey();
    std::vector<std::string> calls = testhost::takeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "ExitGameWithAds");
}

TEST_F(HeroLayerMenu, GoldCounterRollsWithinEachRangeAndEndsOnTarget)
{
    struct Range
    {
        int above, min, max;
    };
    const Range ranges[] = {{1000000, 300005, 499999}, {100000, 30005, 49999}, {10000, 3005, 4999},
                            {1000, 305, 499},          {100, 30, 49},          {0, 5, 9}};
    ::srand48(7);
    screen->updateCoin(1234567);
    EXPECT_EQ(screen->status().m_nCoinTarget, 1234567);
    int frames = 0;
    while (screen->status().m_nCoinShown != 1234567 && frames < 1000) {
        const int before = screen->status().m_nCoinShown;
        const int distance = 1234567 - before;
        stepFrame();
        ++frames;
        const int step = screen->status().m_nCoinShown - before;
        const Range* range = &ranges[5];
        for (const Range& r : ranges)
            if (distance > r.above) {
                range = &r;
                break;
            }
        SCOPED_TRACE("distance " + std::to_string(distance));
        if (step < distance) {
            EXPECT_GE(step, range->min);
            EXPECT_LE(step, range->max);
        } else {
            EXPECT_EQ(step, distance); // the last step stops on the target
        }
    }
    EXPECT_EQ(screen->status().m_nCoinShown, 1234567);
    EXPECT_EQ(screen->status().m_pCoinLabel->getString(), "1,234,567");

    // Down again to the player's gold, and a difference of exactly 100 takes the small steps.
    user->m_nCoin = 1234467;
    screen->updateCoin(-1);
    stepFrame();
    EXPECT_GE(1234567 - screen->status().m_nCoinShown, 5);
    EXPECT_LE(1234567 - screen->status().m_nCoinShown, 9);
}

// A player document may carry more gold than 32 bits hold; the counter shows
// the record's ceiling, as the replies of the forge do.
TEST_F(HeroLayerMenu, GoldBeyondThirtyTwoBitsShowsTheCeiling)
{
    rapidjson::Document doc;
    doc.Parse(R"({"UserData":{"coin":3000000000}})");
    user->ReadUserDocument(doc, false);
    ASSERT_EQ(user->m_nCoin, 3000000000LL);
    screen = buildScreen();
    EXPECT_EQ(screen->status().m_pCoinLabel->getString(), "2,000,000,000");
    screen->updateCoin(0);
    screen->updateCoin(-1);
    EXPECT_EQ(screen->status().m_nCoinTarget, 2000000000);
}

TEST_F(HeroLayerMenu, MailButtonBlinksWhileMailIsUnread)
{
    Node* mailbox = findButton(screen, 22);
    ASSERT_NE(mailbox, nullptr);
    stepSeconds(1.05f);
    EXPECT_EQ(mailbox->getNumberOfRunningActions(), 0u);

    user->m_bUnreadMessage = true;
    int frames = 0;
    while (mailbox->getNumberOfRunningActions() == 0 && frames < 400) {
        stepFrame();
        ++frames;
    }
    // 5 s after the first check (which found no mail), give or take a frame.
    EXPECT_NEAR(frames, 5 * 60 - 3, 2);
    float largest = 0;
    for (int frame = 0; frame < 24; ++frame) {
        largest = std::max(largest, mailbox->getScale());
        stepFrame();
    }
    EXPECT_NEAR(largest, 1.7f, 0.01f);
    EXPECT_FLOAT_EQ(mailbox->getScale(), 1.5f);
    EXPECT_EQ(mailbox->getNumberOfRunningActions(), 1u); // the 3 s wait
}

TEST_F(HeroLayerMenu, InvitationAtStartBlocksAndIsCheckedOneSecondLater)
{
    testhost::setInt("GooglePlay_isExistInvitation", 1);
    screen = buildScreen();
    EXPECT_TRUE(screen->m_bTouchBlocked);
    EXPECT_TRUE(logged("TouchOff from Enter-GoogleplayMPInvitation"));
    testhost::takeCalls();
    stepSeconds(0.9f);
    for (const std::string& call : testhost::takeCalls())
        EXPECT_EQ(call.find("GooglePlay_CheckInvitation"), std::string::npos) << call;
    stepSeconds(0.2f);
    std::vector<std::string> calls = testhost::takeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GooglePlay_CheckInvitation"), 1) << calls.size();
}

} // namespace
