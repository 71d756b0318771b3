// The main screen's side buttons that open the settings, the roulette and the
// mailbox: where each popup goes, the touch rule, and closing.

#include <string>

#include "HeroLayer.h"
#include "PostView.h"
#include "RankingView.h"
#include "RouletteView.h"
#include "SettingView.h"
#include "SideScreenTest.h"

using namespace engine;

namespace {

class SideMenuPopupsTest : public SideScreenTest
{
};

TEST_F(SideMenuPopupsTest, EachButtonPutsItsPopupInItsPlace)
{
    struct Case
    {
        int button;
        int tag, zOrder;
        float scale;
        int kind; // 0: not one of the shared-place popups
        const char* touchOff;
        const char* typeName;
    };
    const Case cases[] = {
        {16, 104, 8, 1.1f, 1012, "TouchOff from SettingCallback", "SettingView"},
        {18, 104, 8, 1.1f, 1010, "TouchOff from RankingCallback", "RankingView"},
        {17, 1013, 3, 1.0f, 0, "TouchOff from RouletteBox", "RouletteView"},
        {22, 1014, 3, 1.0f, 0, "TouchOff from PostBox", "PostView"},
    };
    for (const Case& c : cases) {
        HeroLayer* screen = buildScreen();
        ASSERT_TRUE(screen->sideMenu().runSideAction(c.button)) << c.button;
        Node* popup = screen->getChildByTag(c.tag);
        ASSERT_NE(popup, nullptr) << c.button;
        EXPECT_STREQ(popup->typeName(), c.typeName);
        EXPECT_EQ(popup->getLocalZOrder(), c.zOrder) << c.button;
        EXPECT_FLOAT_EQ(popup->getScale(), c.scale) << c.button;
        if (c.kind) {
            EXPECT_EQ(dynamic_cast<BaseLayer*>(popup)->m_nPopupKind, c.kind);
        }
        EXPECT_TRUE(logged(c.touchOff)) << c.button;
        EXPECT_TRUE(screen->m_bTouchBlocked);
        EXPECT_FALSE(screen->m_pMainMenu->isTouchEnabled());

        dynamic_cast<Layer*>(popup)->keyBackClicked(); // each closes through the screen's CloseCallback
        EXPECT_EQ(screen->getChildByTag(c.tag), nullptr) << c.button;
        EXPECT_FALSE(screen->m_bTouchBlocked) << c.button;
        stepFrame();
    }
}

TEST_F(SideMenuPopupsTest, TheSettingsReplaceTheRankingsInTheirSharedPlace)
{
    HeroLayer* screen = buildScreen();
    screen->sideMenu().RankingCallback(0);
    Node* rankings = screen->getChildByTag(104);
    ASSERT_NE(dynamic_cast<RankingView*>(rankings), nullptr);
    screen->sideMenu().SettingCallback(nullptr);
    Node* settings = screen->getChildByTag(104);
    EXPECT_NE(dynamic_cast<SettingView*>(settings), nullptr);
    screen->sideMenu().SettingCallback(nullptr);
    EXPECT_EQ(screen->getChildByTag(104), settings) << "opening it again changes nothing";
    EXPECT_TRUE(screen->m_bTouchBlocked) << "until the settings close";
    dynamic_cast<Layer*>(settings)->keyBackClicked();
    EXPECT_FALSE(screen->m_bTouchBlocked);
}

TEST_F(SideMenuPopupsTest, GoldTheRouletteWinsReachesTheCounter)
{
    user->m_nRouletteTicket = 1;
    user->m_nCoin = 100;
    server.script(
        "/ancrx_service/roulette_v3.php",
        {200,
         R"({"result":100,"UserData":{"coin":2100,"rticket":0},"roulette":{"rresult":3,"gcoin":2000}})"});
    HeroLayer* screen = buildScreen();
    screen->sideMenu().RouletteBox();
    auto* roulette = dynamic_cast<RouletteView*>(screen->getChildByTag(1013));
    ASSERT_NE(roulette, nullptr);
    stepFrame();
    roulette->MenuCallback(findButton(roulette, RouletteView::kSpinTag));
    ASSERT_TRUE(stepUntil([&] { return user->m_nCoin == 2100; }));
    stepSeconds(4); // the wheel stops and the blacksmith announces the gold
    EXPECT_EQ(user->m_nCoin, 2100);
    EXPECT_EQ(screen->status().m_nCoinTarget, 2100) << "the changed callback rolls the counter";
}

} // namespace
