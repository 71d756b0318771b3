// The multiplayer game on screen: the player labels, the
// frame steps of a game, the touch zones, the result effects and closing.

#include "MultiplayTest.h"

#include "engine/core/Director.h"

using namespace engine;

namespace {

using Calls = std::vector<std::string>;

class MultiplayScreen : public MultiplayTest
{
protected:
    void SetUp() override
    {
        MultiplayTest::SetUp();
        build();
    }

    void touch(float x, float y)
    {
        tap(x, y);
        stepFrame();
    }

    Label* status() const { return screen->multiplay().m_pMpStatusLabel; }
};

struct LabelCase
{
    const char* name;
    bool korean;
    int attr, mobAttr, item;
    bool best;
    const char* text;
    Color3B color; // of a peer's label
};

TEST_F(MultiplayScreen, PlayerLabelsShowNameWinsDamageElementAndBuff)
{
    const Color3B boosted{255, 100, 100}, plain{255, 255, 255};
    const LabelCase cases[] = {
        {"water against fire, booster 2, best", false, 1, 2, 2, true,
         "Peer (Win:0)\nHit : 250\nWater (10%)\nStat WIN (10%) \nItem Used (20%)", boosted},
        {"fire against water", false, 2, 1, 0, false, "Peer (Win:0)\nHit : 250\nFire (-10%)\nStat LOSE",
         plain},
        {"dark against wind, booster 1", false, 5, 4, 1, false,
         "Peer (Win:0)\nHit : 250\nDark (-10%)\nStat LOSE\nItem Used (10%)", boosted},
        {"none against none", false, 0, 0, 0, false, "Peer (Win:0)\nHit : 250\nStat LOSE", plain},
        {"none against fire shows no percentage", false, 0, 2, 0, false, "Peer (Win:0)\nHit : 250\nStat LOSE",
         plain},
        {"unknown, even", false, 9, 3, 0, false, "Peer (Win:0)\nHit : 250\nUnknown\nStat LOSE", plain},
        {"the highest level alone", false, 3, 3, 0, true, "Peer (Win:0)\nHit : 250\nWood\nStat WIN (10%)",
         boosted},
        {"Korean wood against wood, booster 1, best", true, 3, 3, 1, true,
         "Peer (0승)\n공격 : 250\n속성 : 나무\n능력치 WIN (10%) \n아이템사용 (10%)", boosted},
        {"Korean light against none", true, 6, 0, 0, false,
         "Peer (0승)\n공격 : 250\n속성 : 빛 (10%)\n능력치 LOSE", plain},
    };
    for (const LabelCase& c : cases) {
        setLanguage(c.korean);
        build();
        startPlaying("10000007", 7, c.mobAttr);
        HeroMultiplay::_MpPlayer& peer = screen->multiplay().m_MpPlayers[1];
        peer.attr = c.attr;
        peer.item = c.item;
        peer.dmg = 250;
        screen->multiplay().m_nMpBestSlot = c.best ? 1 : 0;
        screen->multiplay().updateMultiplayScreen();
        ASSERT_NE(screen->multiplay().m_pMpPlayerLabels[1], nullptr) << c.name;
        EXPECT_EQ(screen->multiplay().m_pMpPlayerLabels[1]->getString(), c.text) << c.name;
        EXPECT_EQ(screen->multiplay().m_pMpPlayerLabels[1]->getColor(), c.color) << c.name;
        EXPECT_EQ(screen->multiplay().m_pMpPlayerLabels[0]->getColor(), (Color3B{102, 204, 255})) << c.name;
    }
}

TEST_F(MultiplayScreen, LabelsSitInTheFourCorners)
{
    openRoom(4);
    for (const char* peer : {"10000101", "10000102", "10000103"})
        receive(joinOf(peer));
    stepSeconds(0.1f);
    const Vec2 places[] = {{30, 690}, {1250, 690}, {30, 110}, {1250, 110}};
    const Vec2 anchors[] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (int s = 0; s < 4; ++s) {
        Label* label = screen->multiplay().m_pMpPlayerLabels[s];
        ASSERT_NE(label, nullptr) << s;
        EXPECT_EQ(label->getPosition(), places[s]) << s;
        EXPECT_EQ(label->getAnchorPoint(), anchors[s]) << s;
        EXPECT_EQ(label->getParent(), screen->multiplay().m_pMpLayer) << s;
    }
}

// Frame steps -----------------------------------------------------------------------

TEST_F(MultiplayScreen, TheReadyCountdownShowsFourThreeTwoOneThenTheClock)
{
    startPlaying();
    screen->multiplay().m_nMpState = HeroMultiplay::kMpReady;
    screen->multiplay().m_fMpReady = 3;
    std::vector<std::string> shown;
    for (int frame = 0; frame < 4 * 60 && screen->multiplay().m_nMpState == HeroMultiplay::kMpReady;
         ++frame) {
        stepFrame();
        if (shown.empty() || shown.back() != status()->getString())
            shown.push_back(status()->getString());
    }
    EXPECT_EQ(shown, (Calls{"READY\n4", "READY\n3", "READY\n2", "READY\n1", "31s"}));
    EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpPlaying);
    EXPECT_EQ(status()->getAnchorPoint(), Vec2(0.5f, 1));
    EXPECT_EQ(status()->getPosition(), Vec2(800, 690));
    EXPECT_FLOAT_EQ(screen->multiplay().m_fMpTimeLeft, 30)
        << "the frame that ends the countdown does not run the clock";
}

TEST_F(MultiplayScreen, TheClockTurnsRedBelowFiveSecondsAndTheOthersSendTheirFinal)
{
    startPlaying();
    screen->multiplay().m_fMpTimeLeft = 5.05f;
    stepFrame();
    EXPECT_EQ(status()->getString(), "6s");
    EXPECT_EQ(status()->getColor(), (Color3B{100, 255, 100}));
    stepSeconds(0.1f);
    EXPECT_EQ(status()->getString(), "5s");
    EXPECT_EQ(status()->getColor(), (Color3B{255, 100, 100}));

    screen->multiplay().m_MpPlayers[0].dmg = 120;
    screen->multiplay().m_MpPlayers[0].hit = screen->multiplay().m_MpPlayers[0].hidx = 12;
    stepSeconds(5);
    EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpFinishing);
    EXPECT_EQ(status()->getString(), "Uploading Result.\n Please Wait...");
    EXPECT_EQ(status()->getPosition(), Vec2(640, 100));
    EXPECT_NEAR(screen->multiplay().m_fMpExitTimer, 5, 0.1);
    const long now = static_cast<long>(user->getTime());
    EXPECT_EQ(sentMessages(), Calls{hitFrom(kMyMpid, 21, 120, 12, 12, now, 7)});
    EXPECT_TRUE(showsText(screen->multiplay().m_pMpLayer, "Time Over"));
    stepSeconds(1.4f);
    EXPECT_FALSE(showsText(screen->multiplay().m_pMpLayer, "Time Over")) << "the caption goes after 1.3 s";

    // The exit button is offered once the wait is over.
    stepSeconds(4);
    EXPECT_TRUE(screen->stage().m_pGetoutButton->isVisible());
}

TEST_F(MultiplayScreen, TheMasterWaitsThreeSecondsAfterItsTimeThenSendsTheEnd)
{
    server.script("/ancrx_service/multiplay.php", FixtureServer::Reply{500, ""});
    startPlaying();
    screen->multiplay().m_bMpMaster = true;
    screen->multiplay().m_fMpTimeLeft = 0.02f;
    stepSeconds(0.05f);
    EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpFinishing);
    EXPECT_TRUE(logged("Master : Wait Close"));
    EXPECT_NEAR(screen->multiplay().m_fMpExitTimer, 15, 0.05);
    EXPECT_EQ(sentMessages(), Calls{}) << "the master sends no final";
    stepSeconds(2.9f);
    EXPECT_FALSE(logged("Master : Wait Ended"));
    stepSeconds(0.2f);
    EXPECT_TRUE(logged("Master : Wait Ended"));
    EXPECT_TRUE(logged("Master : Send End"));
    EXPECT_TRUE(stepUntil([&] { return server.requestCount("/ancrx_service/multiplay.php") == 1; }));
    stepSeconds(1);
    EXPECT_EQ(server.requestCount("/ancrx_service/multiplay.php"), 1u) << "sent once";
}

TEST_F(MultiplayScreen, AutomaticHitsFollowTheBoostRateWhilePlaying)
{
    user->m_nCacheBaseSpd = 201; // 2.01 hits a second
    startPlaying();
    stepSeconds(1.02f);
    EXPECT_EQ(screen->multiplay().m_MpPlayers[0].hit, 2);
    screen->multiplay().m_nMpState = HeroMultiplay::kMpFinishing;
    stepSeconds(1);
    EXPECT_EQ(screen->multiplay().m_MpPlayers[0].hit, 2);
}

// Hits and touches -------------------------------------------------------------------

TEST_F(MultiplayScreen, TwentyHitsInOneWindowRedrawOnceAndSoundOnce)
{
    startPlaying();
    screen->multiplay().updateMultiplayScreen();
    const std::string before = screen->multiplay().m_pMpPlayerLabels[0]->getString();
    const int coinTarget = screen->status().m_nCoinTarget;
    for (int i = 0; i < 20; ++i)
        screen->multiplay().playEffect_battlemp();
    EXPECT_EQ(screen->multiplay().m_MpPlayers[0].hit, 20);
    EXPECT_EQ(screen->multiplay().m_MpPlayers[0].hidx, 20);
    EXPECT_EQ(effectsPlayed("Sound/Effects/sword.wav"), 1);
    EXPECT_EQ(screen->status().m_nCoinTarget, coinTarget + screen->multiplay().m_MpPlayers[0].dmg)
        << "the counter rolls up by the damage";
    EXPECT_EQ(sentMessages().size(), 20u) << "every hit is broadcast";
    EXPECT_EQ(screen->multiplay().m_pMpPlayerLabels[0]->getString(), before) << "not redrawn at once";
    EXPECT_TRUE(screen->isScheduled(&screen->multiplay(), &HeroMultiplay::scheduledUpdateMultiplayScreen));
    stepSeconds(0.07f);
    EXPECT_NE(screen->multiplay().m_pMpPlayerLabels[0]->getString(), before);
    EXPECT_FALSE(screen->isScheduled(&screen->multiplay(), &HeroMultiplay::scheduledUpdateMultiplayScreen))
        << "one redraw, then none pending";
    stepSeconds(0.1f);
    screen->multiplay().playEffect_battlemp();
    EXPECT_EQ(effectsPlayed("Sound/Effects/sword.wav"), 2) << "0.1 s later the sound plays again";
}

TEST_F(MultiplayScreen, AHitMessageCarriesItsOwnCheck)
{
    startPlaying();
    screen->multiplay().playEffect_battlemp();
    const Calls sent = sentMessages();
    ASSERT_EQ(sent.size(), 1u);
    std::optional<RoomMessage::Fields> hit = RoomMessage::parse(sent[0]);
    ASSERT_TRUE(hit);
    const HeroMultiplay::_MpPlayer& me = screen->multiplay().m_MpPlayers[0];
    EXPECT_EQ(hit->type, 20);
    EXPECT_EQ(hit->dmg, me.dmg);
    EXPECT_EQ(hit->start, me.start);
    EXPECT_EQ(me.start, user->getTime());
    EXPECT_EQ(unsealed(hit->check), "U1A" + std::to_string(me.dmg) + "B1C" + std::to_string(me.start) + "D" +
                                        std::to_string(kMyMpidx * ((7 + me.dmg / 13 + 1) * 7)) + "E");
}

TEST_F(MultiplayScreen, TheCentreHitsOnlyWhilePlayingAndTheCornerLeavesWhenOffered)
{
    startPlaying();
    screen->multiplay().m_nMpState = HeroMultiplay::kMpReady;
    touch(640, 360);
    EXPECT_EQ(screen->multiplay().m_MpPlayers[0].hit, 0) << "no hit during the countdown";
    screen->multiplay().m_nMpState = HeroMultiplay::kMpPlaying;
    touch(640, 360);
    touch(321, 360); // just inside
    touch(320, 360); // on the edge: outside
    EXPECT_EQ(screen->multiplay().m_MpPlayers[0].hit, 2);

    testhost::takeCalls();
    touch(1200, 50);
    EXPECT_FALSE(hasCall(testhost::takeCalls(), kLeaveMethod)) << "the button is hidden";
    screen->stage().m_pGetoutButton->setVisible(true);
    touch(1200, 50);
    EXPECT_TRUE(hasCall(testhost::takeCalls(), kLeaveMethod));
    touch(1099, 50);
    EXPECT_FALSE(hasCall(testhost::takeCalls(), kLeaveMethod)) << "left of the corner";
}

TEST_F(MultiplayScreen, InTheResultAnyTouchAsksToLeaveAndTheScreenWaitsForTheReport)
{
    startPlaying();
    screen->multiplay().m_nMpReward = 12000;
    screen->multiplay().playEffect_mpwin();
    EXPECT_EQ(screen->stage().m_pMobSprite, nullptr);
    EXPECT_TRUE(screen->stage().m_pGetoutButton->isVisible());
    ASSERT_NE(screen->multiplay().m_pMpRewardLabel, nullptr);
    EXPECT_EQ(screen->multiplay().m_pMpRewardLabel->getString(), "Reward : 12,000");
    testhost::takeCalls();
    touch(100, 600);
    EXPECT_TRUE(hasCall(testhost::takeCalls(), kLeaveMethod));
    stepSeconds(0.5f);
    EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpResult);
    EXPECT_TRUE(screen->multiplay().m_pMpLayer->isVisible());

    testhost::fire("onGooglePlayMultiRoom", 900, 0);
    stepSeconds(0.25f);
    EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpNone);
    EXPECT_FALSE(screen->multiplay().m_pMpLayer->isVisible());
    EXPECT_FALSE(screen->multiplay().m_pMpRewardLabel->isVisible());
    EXPECT_FALSE(screen->multiplay().m_pMpResultImage->isVisible());
    EXPECT_FALSE(screen->stage().m_pBattleDim->isVisible());
    EXPECT_EQ(screen->multiplay().m_pMpPlayerLabels[0]->getString(), "");
    EXPECT_FALSE(screen->m_bTouchBlocked);
}

TEST_F(MultiplayScreen, TheBackKeyInTheResultLeavesAndClosesAtOnce)
{
    startPlaying();
    screen->multiplay().playEffect_mplose();
    testhost::takeCalls();
    Director::getInstance()->handleBackKey();
    EXPECT_TRUE(hasCall(testhost::takeCalls(), kLeaveMethod));
    stepSeconds(0.25f);
    EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpNone);
    EXPECT_FALSE(hasCall(testhost::takeCalls(), "ExitGameWithAds")) << "the key does not also leave the game";
}

TEST_F(MultiplayScreen, AMonsterPictureOfZeroShowsNoMonsterButHitsCount)
{
    startPlaying();
    screen->multiplay().createMultiplayEnemy(0);
    EXPECT_EQ(screen->stage().m_pMobSprite, nullptr);
    ASSERT_NE(screen->multiplay().m_pMpVsLabel, nullptr);
    touch(640, 360);
    EXPECT_EQ(screen->multiplay().m_MpPlayers[0].hit, 1);
}

} // namespace
