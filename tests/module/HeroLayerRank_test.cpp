// The rank text in the top-right corner, against the fixture server.

#include <chrono>
#include <thread>

#include "HeroLayerScreenTest.h"
#include "urlstring.h"

using namespace engine;

namespace {

constexpr const char* kRankPath = "/ancrx_service/ranking_simple.php";

class HeroLayerRank : public HeroLayerScreenTest
{
protected:
    // Builds the screen once the rank reply is scripted, then lets the reply
    // arrive without game time passing (frames of zero length), bounded by 5 s.
    HeroLayer* buildAndAwaitReply(const std::string& reply)
    {
        if (!reply.empty())
            server.script(kRankPath, {200, urlstring::urlEncode(reply)});
        user->m_nUserIdx = 42;
        HeroLayer* screen = buildScreen();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(screen->sideMenu().m_nMyRank[0] != -1 ||
                 (reply.empty() && server.requestCount(kRankPath) > 0)) &&
               std::chrono::steady_clock::now() < deadline) {
            Director::getInstance()->mainLoop(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A refused reply has arrived when its request was served and a few frames went by.
        for (int i = 0; i < 50; ++i) {
            Director::getInstance()->mainLoop(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return screen;
    }

    // What the label did during `seconds` of frames: how many fades started,
    // the texts it showed, and the frames between a fade's start and its text change.
    struct Watch
    {
        int fades = 0;
        std::vector<std::string> texts;
        std::vector<int> framesToChange;
    };
    Watch watch(Label* label, float seconds)
    {
        Watch result;
        bool fading = label->getNumberOfRunningActions() > 0;
        int fadeStart = 0;
        std::string text = label->getString();
        const int frames = static_cast<int>(seconds / kFrameTime);
        for (int frame = 1; frame <= frames; ++frame) {
            stepFrame();
            const bool nowFading = label->getNumberOfRunningActions() > 0;
            if (nowFading && !fading) {
                ++result.fades;
                fadeStart = frame;
            }
            fading = nowFading;
            if (label->getString() != text) {
                text = label->getString();
                result.texts.push_back(text);
                result.framesToChange.push_back(frame - fadeStart);
            }
        }
        return result;
    }
};

TEST_F(HeroLayerRank, RequestCarriesOnlyThePlayerIndex)
{
    buildAndAwaitReply("");
    ASSERT_EQ(server.requestCount(kRankPath), 1u);
    EXPECT_EQ(server.requests().front().body, "useridx=42");
    EXPECT_TRUE(logged("requestMyRankGooglePlay 0"));
}

TEST_F(HeroLayerRank, NoReplyLeavesTheLabelEmpty)
{
    HeroLayer* screen = buildAndAwaitReply("");
    Watch seen = watch(screen->sideMenu().m_pRankLabel, 25);
    EXPECT_EQ(seen.fades, 0);
    EXPECT_EQ(screen->sideMenu().m_pRankLabel->getString(), "");
}

TEST_F(HeroLayerRank, RefusedRepliesChangeNothing)
{
    for (const char* reply :
         {R"({"result":200,"ranking":{"myrank_power":15}})", R"({"result":100,"ranking":15})",
          R"({"result":100,"ranking":{"myrank_power":"15"}})", "not json"}) {
        SCOPED_TRACE(reply);
        server.clearRequests();
        server.script(kRankPath, {200, urlstring::urlEncode(reply)});
        user->m_nUserIdx = 42;
        HeroLayer* screen = buildScreen();
        ASSERT_TRUE(stepUntil([&] { return server.requestCount(kRankPath) > 0; }));
        stepSeconds(12);
        EXPECT_EQ(screen->sideMenu().m_nMyRank[0], -1);
        EXPECT_EQ(screen->sideMenu().m_pRankLabel->getString(), "");
    }
}

TEST_F(HeroLayerRank, OnlyThePowerRankFadesInOnceAndStays)
{
    HeroLayer* screen = buildAndAwaitReply(
        R"({"result":100,"ranking":{"myrank_power":15,"myrank_weekly":0,"myscore_power":900,"myscore_weekly":3}})");
    EXPECT_EQ(screen->sideMenu().m_nMyScore[0], 900);
    EXPECT_EQ(screen->sideMenu().m_nMyScore[1], 3);
    Watch seen = watch(screen->sideMenu().m_pRankLabel, 32);
    EXPECT_EQ(seen.fades, 1);
    EXPECT_EQ(seen.texts, std::vector<std::string>{"LegendPower Rank.15"});
    EXPECT_EQ(screen->sideMenu().m_pRankLabel->getOpacity(), 255);
}

TEST_F(HeroLayerRank, BothRanksAlternateEveryTenSecondsWithFades)
{
    setLanguage(true);
    HeroLayer* screen =
        buildAndAwaitReply(R"({"result":100,"ranking":{"myrank_power":15,"myrank_weekly":3}})");
    Watch first = watch(screen->sideMenu().m_pRankLabel, 1.0f + 1.5f);
    EXPECT_EQ(first.fades, 1);
    EXPECT_EQ(first.texts, std::vector<std::string>{"군주 능력 순위 15위 "});
    EXPECT_EQ(screen->sideMenu().m_pRankLabel->getOpacity(), 255);

    Watch next = watch(screen->sideMenu().m_pRankLabel, 20);
    EXPECT_EQ(next.fades, 2);
    EXPECT_EQ(next.texts, (std::vector<std::string>{"주간 전투 순위 3위 ", "군주 능력 순위 15위 "}));
    // Each change comes after a 0.7 s fade out (42 frames).
    for (int frames : next.framesToChange)
        EXPECT_NEAR(frames, 42, 1);
    EXPECT_EQ(screen->sideMenu().m_pRankLabel->getOpacity(), 255);
}

} // namespace
