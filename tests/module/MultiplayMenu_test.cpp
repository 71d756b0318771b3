// The way into a multiplayer game: the side button, the mode menu with its
// boosters, the three ways to ask the host for a room, and an invitation
// pending when the game starts.

#include "MultiplayModeView.h"
#include "MultiplayTest.h"
#include "RoomWaitView.h"

#include "engine/core/Director.h"

using namespace engine;

namespace {

using Calls = std::vector<std::string>;
constexpr int kModeMenuTag = 1014;
constexpr int kNoticeDialogTag = 43142; // the start-up chain's notices are conversation boxes

class MultiplayMenu : public MultiplayTest
{
protected:
    void SetUp() override
    {
        MultiplayTest::SetUp();
        user->m_nMpItemPrice = 20000;
        user->m_nMpItem2Price = 30000;
    }

    MultiplayModeView* openMenu()
    {
        screen->MenuCallback(findButton(screen, 29));
        stepFrame();
        return dynamic_cast<MultiplayModeView*>(screen->getChildByTag(kModeMenuTag));
    }

    static int ticked(MultiplayModeView* menu, int tag)
    {
        auto* box = dynamic_cast<MenuItemToggle*>(findButton(menu, tag));
        return box ? static_cast<int>(box->getSelectedIndex()) : -1;
    }

    static void press(MultiplayModeView* menu, int tag)
    {
        MenuItem* item = findButton(menu, tag);
        ASSERT_NE(item, nullptr) << tag;
        item->activate();
    }
};

TEST_F(MultiplayMenu, TheSideButtonOpensTheMenuOverABlockedScreenAndClearsTheTable)
{
    build();
    screen->multiplay().m_MpPlayers[2].mpid = "10000101";
    screen->multiplay().m_MpPlayers[2].mpidx = 10000101;
    screen->multiplay().m_nMpBestSlot = 2;
    MultiplayModeView* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getLocalZOrder(), 3);
    EXPECT_TRUE(screen->m_bTouchBlocked);
    EXPECT_TRUE(logged("TouchOff from MultiplayBox"));
    EXPECT_EQ(screen->multiplay().m_MpPlayers[2].mpid, "");
    EXPECT_EQ(screen->multiplay().m_MpPlayers[2].mpidx, -1);
    EXPECT_EQ(screen->multiplay().m_nMpBestSlot, 0);
    EXPECT_TRUE(showsText(menu, "Rule for Multi-Player Game"));
    EXPECT_TRUE(showsText(menu, "MaxStat User Attack +10% "));
    EXPECT_TRUE(showsText(menu, "30,000G"));
    EXPECT_TRUE(showsText(menu, "20,000G"));
    for (int tag : {100, 101, 102, 103})
        EXPECT_NE(findButton(menu, tag), nullptr) << tag;
}

struct BoosterCase
{
    const char* name;
    int64_t coin;
    int chosen; // before
    int tapped; // the box's item
    int expected;
};

TEST_F(MultiplayMenu, AtMostOneBoosterTheSecondTapOrAnUnaffordableOneClears)
{
    const BoosterCase cases[] = {
        {"15,000 gold cannot tick booster 2", 15000, 0, 2, 0},
        {"booster 1 chosen, an affordable 2 switches", 50000, 1, 2, 2},
        {"booster 1 chosen, an unaffordable 2 clears", 25000, 1, 2, 0},
        {"the chosen one tapped again clears", 50000, 2, 2, 0},
        {"booster 1 affordable", 20000, 0, 1, 1},
        {"booster 1 one short", 19999, 2, 1, 0},
    };
    for (const BoosterCase& c : cases) {
        user->m_nCoin = c.coin;
        user->m_nMultiplayItem = c.chosen;
        build();
        MultiplayModeView* menu = openMenu();
        ASSERT_NE(menu, nullptr) << c.name;
        press(menu, c.tapped == 2 ? MultiplayModeView::kItem2Tag : MultiplayModeView::kItem1Tag);
        EXPECT_EQ(user->m_nMultiplayItem, c.expected) << c.name;
        EXPECT_EQ(ticked(menu, MultiplayModeView::kItem2Tag), c.expected == 2 ? 0 : 1) << c.name;
        EXPECT_EQ(ticked(menu, MultiplayModeView::kItem1Tag), c.expected == 1 ? 0 : 1) << c.name;
        EXPECT_EQ(user->m_nCoin, c.coin) << c.name << ": nothing is paid here";
    }
}

TEST_F(MultiplayMenu, TheChosenBoosterIsTickedWhateverTheGold)
{
    user->m_nCoin = 0;
    user->m_nMultiplayItem = 2;
    build();
    MultiplayModeView* menu = openMenu();
    EXPECT_EQ(ticked(menu, MultiplayModeView::kItem2Tag), 0);
    EXPECT_EQ(ticked(menu, MultiplayModeView::kItem1Tag), 1);
}

TEST_F(MultiplayMenu, TheBackKeyClosesLikeTheCloseButton)
{
    for (bool back : {true, false}) {
        build();
        MultiplayModeView* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        if (back)
            Director::getInstance()->handleBackKey();
        else
            press(menu, MultiplayModeView::kCloseTag);
        stepFrame();
        EXPECT_EQ(screen->getChildByTag(kModeMenuTag), nullptr) << back;
        EXPECT_FALSE(screen->m_bTouchBlocked) << back;
    }
}

struct RoomWayCase
{
    const char* name;
    int button;
    const char* method;
};

TEST_F(MultiplayMenu, EachWayAsksTheHostAndWaitsUnderTheOverlayOnlyWhenItStarted)
{
    const RoomWayCase ways[] = {
        {"quick game", MultiplayModeView::kQuickTag, "GooglePlay_Multiplay_QuickGame"},
        {"friends", MultiplayModeView::kCreateTag, "GooglePlay_Multiplay_CreateRoom"},
        {"inbox", MultiplayModeView::kInboxTag, "GooglePlay_Multiplay_Inbox"},
    };
    for (const RoomWayCase& way : ways)
        for (int answer : {1, 0, -1}) {
            testhost::reset();
            testhost::setInt(way.method, answer);
            build();
            MultiplayModeView* menu = openMenu();
            ASSERT_NE(menu, nullptr);
            testhost::takeCalls();
            press(menu, way.button);
            EXPECT_TRUE(hasCall(testhost::takeCalls(), way.method)) << way.name;
            EXPECT_EQ(screen->getChildByTag(kModeMenuTag), nullptr) << way.name;
            EXPECT_EQ(overlayShown(), answer > 0) << way.name << " " << answer;
            EXPECT_EQ(screen->m_bTouchBlocked, answer > 0) << way.name << " " << answer;
            if (answer <= 0) {
                EXPECT_TRUE(logged("TouchOn from MultiplayCB")) << way.name;
            }
        }
}

// Waiting for the host's room ----------------------------------------------------------

class RoomWait : public MultiplayMenu
{
protected:
    static constexpr int kWaitTag = 1016;
    static constexpr const char* kQuick = "GooglePlay_Multiplay_QuickGame";

    // A quick game the host took on: the box says it is looking.
    RoomWaitView* startWaiting()
    {
        testhost::setInt(kQuick, 1);
        build();
        MultiplayModeView* menu = openMenu();
        press(menu, MultiplayModeView::kQuickTag);
        stepFrame();
        testhost::takeCalls();
        return box();
    }
    RoomWaitView* box() const { return dynamic_cast<RoomWaitView*>(screen->getChildByTag(kWaitTag)); }

    // A tap on the box's close button, which sits above the overlay.
    void tapClose()
    {
        Node* close = findButton(box(), RoomWaitView::kCloseTag);
        ASSERT_NE(close, nullptr);
        const Vec2 at = close->convertToWorldSpace(
            Vec2(close->getContentSize().width / 2, close->getContentSize().height / 2));
        tap(at.x, at.y);
    }
};

TEST_F(RoomWait, TheBoxSaysItIsLookingAndCountsTheSecondsOverTheOverlay)
{
    RoomWaitView* waiting = startWaiting();
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(overlayShown());
    EXPECT_GT(waiting->getLocalZOrder(), BaseLayer::kLoadingZOrder);
    EXPECT_TRUE(
        showsText(waiting, "Looking for other players... (0 s)\nThe close button or the back key cancels."));
    stepSeconds(5.1f);
    EXPECT_TRUE(
        showsText(waiting, "Looking for other players... (5 s)\nThe close button or the back key cancels."));
    EXPECT_TRUE(screen->m_bTouchBlocked);
}

TEST_F(RoomWait, TheBackKeyOrTheCloseButtonCancelsAndGivesTheScreenBack)
{
    for (bool back : {true, false}) {
        ASSERT_NE(startWaiting(), nullptr);
        stepSeconds(2);
        if (back)
            Director::getInstance()->handleBackKey();
        else
            tapClose();
        stepFrame();
        const Calls calls = testhost::takeCalls();
        EXPECT_TRUE(hasCall(calls, kLeaveMethod)) << back;
        EXPECT_FALSE(hasCall(calls, "ExitGameWithAds")) << back << ": the back key only cancels";
        EXPECT_EQ(box(), nullptr) << back;
        EXPECT_FALSE(overlayShown()) << back;
        EXPECT_FALSE(screen->m_bTouchBlocked) << back;
        EXPECT_TRUE(logged("TouchOn from RoomWaitCancel")) << back;
        // The host's report that the room was left changes nothing more.
        testhost::fire("onGooglePlayMultiRoom", 900, 0);
        stepSeconds(0.3f);
        EXPECT_FALSE(screen->m_bTouchBlocked) << back;
    }
}

TEST_F(RoomWait, TheWaitRunsOutTheHostStopsAndTheBoxSaysSoInThePlayersLanguage)
{
    struct Case
    {
        bool korean;
        const char* text;
    };
    const Case cases[] = {
        {false, "No other players were found.\nPlease try again later."},
        {true, "함께할 플레이어를 찾지 못했습니다.\n잠시 후 다시 시도해 주세요."},
    };
    for (const Case& c : cases) {
        setLanguage(c.korean);
        GameSettings::getInstance().roomWaitSeconds = 3;
        ASSERT_NE(startWaiting(), nullptr);
        stepSeconds(2.9f);
        EXPECT_FALSE(hasCall(testhost::takeCalls(), kLeaveMethod)) << c.korean;
        stepSeconds(0.2f);
        EXPECT_TRUE(hasCall(testhost::takeCalls(), kLeaveMethod)) << c.korean;
        ASSERT_NE(box(), nullptr) << c.korean;
        EXPECT_TRUE(showsText(box(), c.text)) << c.korean;
        EXPECT_FALSE(overlayShown()) << c.korean;
        // The host reports the room left: the box stays until the player closes it, and the back key
        // closes only the box.
        testhost::fire("onGooglePlayMultiRoom", 900, 0);
        stepSeconds(0.3f);
        ASSERT_NE(box(), nullptr) << c.korean;
        Director::getInstance()->handleBackKey();
        stepFrame();
        const Calls calls = testhost::takeCalls();
        EXPECT_FALSE(hasCall(calls, "ExitGameWithAds")) << c.korean;
        EXPECT_FALSE(hasCall(calls, kLeaveMethod)) << c.korean << ": the host has stopped already";
        EXPECT_EQ(box(), nullptr) << c.korean;
        EXPECT_FALSE(screen->m_bTouchBlocked) << c.korean;
    }
}

// The host's room-left report of a wait given up may come after the player asked for the next room: it
// answers the old wait and leaves the new one be; a report after that is the room's own.
TEST_F(RoomWait, AReportThatAnswersAnEarlierLeaveLeavesTheNewWaitBe)
{
    ASSERT_NE(startWaiting(), nullptr);
    Director::getInstance()->handleBackKey();
    stepFrame();
    MultiplayModeView* menu = openMenu();
    press(menu, MultiplayModeView::kQuickTag);
    stepFrame();
    ASSERT_NE(box(), nullptr);
    testhost::fire("onGooglePlayMultiRoom", 900, 0); // the first wait's leave, answered late
    stepSeconds(0.3f);
    EXPECT_NE(box(), nullptr) << "the new wait goes on";
    EXPECT_TRUE(screen->m_bTouchBlocked);
    testhost::fire("onGooglePlayMultiRoom", 900, 0);
    stepSeconds(0.3f);
    EXPECT_EQ(box(), nullptr);
    EXPECT_FALSE(screen->m_bTouchBlocked);
}

TEST_F(RoomWait, TheRoomsAnswerEndsTheWait)
{
    for (int status : {100, 500}) {
        ASSERT_NE(startWaiting(), nullptr);
        testhost::fire("onGooglePlayMultiRoom", status, 2);
        stepSeconds(0.35f);
        EXPECT_EQ(box(), nullptr) << status;
        EXPECT_FALSE(overlayShown()) << status;
        EXPECT_EQ(screen->multiplay().m_nMpState, status == 100 ? HeroMultiplay::kMpGathering : HeroMultiplay::kMpNone) << status;
    }
}

// An invitation pending at start ----------------------------------------------------

TEST_F(MultiplayMenu, AnAnsweredInvitationAtStartEndsInTheGame)
{
    testhost::setInt("GooglePlay_isExistInvitation", 1);
    build();
    EXPECT_TRUE(overlayShown());
    EXPECT_TRUE(screen->m_bTouchBlocked);
    EXPECT_TRUE(logged("TouchOff from Enter-GoogleplayMPInvitation"));
    stepSeconds(0.9f);
    EXPECT_FALSE(hasCall(testhost::takeCalls(), "GooglePlay_CheckInvitation"));
    stepSeconds(0.2f);
    EXPECT_TRUE(hasCall(testhost::takeCalls(), "GooglePlay_CheckInvitation"));

    // The host joins the invitation's room.
    testhost::fire("onGooglePlayMultiRoom", 100, 2, 0, nullptr, nullptr, true);
    stepSeconds(0.35f);
    EXPECT_NE(screen->multiplay().m_pMpLayer, nullptr);
    EXPECT_FALSE(overlayShown());
    stepSeconds(15);
    EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpGathering) << "the game keeps its room";
    EXPECT_FALSE(logged("TouchOn from InvitationTimeout"));
}

TEST_F(MultiplayMenu, AnUnansweredInvitationGivesTheScreenBackAndRunsTheStartUpChain)
{
    testhost::setInt("GooglePlay_isExistInvitation", 1);
    user->m_bUnreadMessage = true; // the chain's first item: the mail notice
    build();
    stepSeconds(1.1f);
    EXPECT_TRUE(overlayShown());
    EXPECT_EQ(screen->getChildByTag(kNoticeDialogTag), nullptr);
    stepSeconds(10);
    EXPECT_FALSE(overlayShown());
    EXPECT_TRUE(logged("TouchOn from InvitationTimeout"));
    EXPECT_NE(screen->getChildByTag(kNoticeDialogTag), nullptr) << "the mail notice of the start-up chain";
}

TEST_F(MultiplayMenu, AnInvitationWhoseRoomFailsGivesTheScreenBackAtOnce)
{
    testhost::setInt("GooglePlay_isExistInvitation", 1);
    user->m_bUnreadMessage = true;
    build();
    stepSeconds(1.1f);
    testhost::fire("onGooglePlayMultiRoom", 6000, 0, 0, nullptr, nullptr, true);
    stepSeconds(0.3f);
    EXPECT_FALSE(overlayShown());
    EXPECT_TRUE(logged("TouchOn from closeMultiplayMode"));
    EXPECT_NE(screen->getChildByTag(kNoticeDialogTag), nullptr) << "the mail notice of the start-up chain";
}

} // namespace
