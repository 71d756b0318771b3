// The multiplayer game on the game server: the five "/multiplay.php"
// requests, their bodies, replies and defaults, and the master's polling.

#include "MultiplayTest.h"

using namespace engine;

namespace {

using Calls = std::vector<std::string>;
constexpr const char* kPath = "/ancrx_service/multiplay.php";

class MultiplayServer : public MultiplayTest
{
protected:
    void SetUp() override
    {
        MultiplayTest::SetUp();
        build();
    }

    size_t m_taken = 0;

    void reply(const std::string& json) { server.script(kPath, {200, urlstring::urlEncode(json)}); }

    // The body of the next request this test has not looked at yet, once it has arrived.
    std::string nextBody()
    {
        EXPECT_TRUE(stepUntil([&] { return server.requestCount(kPath) > m_taken; })) << "no request";
        std::vector<FixtureServer::Request> sent;
        for (const FixtureServer::Request& request : server.requests())
            if (request.path == kPath)
                sent.push_back(request);
        return sent.size() > m_taken ? sent[m_taken++].body : "";
    }

    // Frames until the screen has handled the reply to the last request.
    void awaitReply(const std::function<bool()>& handled) { EXPECT_TRUE(stepUntil(handled)); }

    // The master of a two-player room, its create request sent.
    std::string becomeMaster(int item = 0)
    {
        user->m_nMultiplayItem = item;
        openRoom(2);
        testhost::takeCalls();
        receive(joinOf("10000077"));
        return nextBody();
    }
};

TEST_F(MultiplayServer, TheMasterCreatesTheGameWithEveryJoinedPlayer)
{
    reply(R"({"result":100,"gameid":7,"mobattr":2,"mobimg":3})");
    EXPECT_EQ(becomeMaster(1), "useridx=42&type=100&u1mid=10000042&u2mid=10000077&itemuse=1");
    awaitReply([&] { return screen->multiplay().m_nMpGameId == 7; });
    EXPECT_EQ(screen->multiplay().m_nMpMobAttr, 2);
    EXPECT_EQ(sentMessages(), Calls{RoomMessage::gameCreated(kMyMpid, 7, 2, 3)});
    stepSeconds(0.35f);
    ASSERT_NE(screen->stage().m_pMobSprite, nullptr);
    EXPECT_EQ(screen->stage().m_pMobSprite->getSourceName(), "Images/mob/3.png");
    ASSERT_NE(screen->multiplay().m_pMpEnemyAttrLabel, nullptr);
    EXPECT_EQ(screen->multiplay().m_pMpEnemyAttrLabel->getString(), "Enemy Elemental : Fire");
    EXPECT_TRUE(logged("Images/mob/3.png Load"));
}

TEST_F(MultiplayServer, ACreateReplyKeepsWhatItLeavesOut)
{
    screen->multiplay().m_nMpMobImage = 5;
    reply(R"({"result":100,"gameid":7,"mobattr":1})");
    becomeMaster();
    awaitReply([&] { return screen->multiplay().m_nMpGameId == 7; });
    EXPECT_EQ(screen->multiplay().m_nMpMobImage, 5);
    EXPECT_EQ(sentMessages(), Calls{RoomMessage::gameCreated(kMyMpid, 7, 1, 5)});

    // Another result stores the game's values but announces nothing.
    screen->multiplay().m_nMpGameId = 0;
    reply(R"({"result":150,"gameid":8})");
    receive(joinOf("10000077"));
    nextBody();
    awaitReply([&] { return screen->multiplay().m_nMpGameId == 8; });
    stepSeconds(0.1f);
    EXPECT_EQ(sentMessages(), Calls{});
}

TEST_F(MultiplayServer, TheOthersCheckInWhenTheGameIsCreated)
{
    reply(R"({"result":100,"useitem":0})");
    user->m_nMultiplayItem = 2;
    openRoom(2);
    receive(joinOf("10000007")); // the peer is the master
    receive(RoomMessage::gameCreated("10000007", 9, 0, 3));
    EXPECT_EQ(nextBody(), "useridx=42&type=200&gameid=9&itemuse=2");
    EXPECT_TRUE(logged("send checkin"));
    EXPECT_TRUE(logged("useridx=42&type=200&gameid=9&itemuse=2"));
    awaitReply([&] { return logged("recv checkin - result : 100"); });
    EXPECT_EQ(screen->multiplay().m_MpPlayers[0].item, 0) << "the server turned the booster off";

    reply("%zz");
    screen->multiplay().RequestMultiplayCheckin(77);
    EXPECT_EQ(nextBody(), "useridx=77&type=200&gameid=9&itemuse=2");
    awaitReply([&] { return logged("recv checkin - parse error (%zz)"); });
}

TEST_F(MultiplayServer, TheMasterPollsOnceASecondUntilEveryoneCheckedIn)
{
    reply(R"({"result":100,"gameid":7,"mobattr":0,"mobimg":3})");
    becomeMaster();
    awaitReply([&] { return screen->multiplay().m_nMpGameId == 7; });
    testhost::takeCalls();

    server.script(kPath, std::vector<FixtureServer::Reply>{{200, urlstring::urlEncode(R"({"result":150})")},
                                                           {500, ""},
                                                           {200, urlstring::urlEncode(R"({"result":100})")}});
    EXPECT_EQ(nextBody(), "useridx=42&type=120&gameid=7");
    awaitReply([&] { return logged("request checkin result - not checked"); });
    EXPECT_EQ(server.requestCount(kPath), 2u) << "one poll outstanding at a time";
    nextBody(); // the failed one
    nextBody(); // then every one has checked in
    awaitReply([&] { return screen->multiplay().m_nMpState == HeroMultiplay::kMpReady; });
    EXPECT_NEAR(screen->multiplay().m_fMpReady, 3, 0.02) << "the default ready time";
    EXPECT_FLOAT_EQ(screen->multiplay().m_fMpGameLength, 30) << "the default game length";
    EXPECT_NEAR(screen->multiplay().m_fMpExitTimer, 15, 0.02);
    EXPECT_EQ(sentMessages(), Calls{RoomMessage::start(kMyMpid, 7, 3, 30)});
    EXPECT_TRUE(logged("request checkin result - start"));
}

TEST_F(MultiplayServer, TheEndReportsEveryLivePlayerInSlotOrder)
{
    reply(R"({"result":100,"winner1":10000007,"winner2":10000042,"UserData":{"coin":5000}})");
    startPlaying();
    screen->multiplay().m_bMpMaster = true;
    screen->multiplay().m_MpPlayers[0].hit = 40;
    screen->multiplay().m_MpPlayers[0].dmg = 300;
    screen->multiplay().m_MpPlayers[1].hit = HeroMultiplay::kMpHitEnded;
    screen->multiplay().m_MpPlayers[1].dmg = 500;
    screen->multiplay().RequestMultiplayEnd();
    EXPECT_EQ(nextBody(), "useridx=42&type=130&gameid=7&hit1=40&dmg1=300&check1=" +
                              RoomMessage::endCheck(kMyMpidx, 40, 300, 7) +
                              "&hit2=99999999&dmg2=500&check2=" +
                              RoomMessage::endCheck(10000007, HeroMultiplay::kMpHitEnded, 500, 7));
    EXPECT_TRUE(logged("MultiplayEnd Send OK."));
    awaitReply([&] { return logged("MultiplayEnd End OK."); });
    stepSeconds(0.35f);
    EXPECT_EQ(screen->multiplay().m_nMpReward, 10000) << "the default prize";
    ASSERT_NE(screen->multiplay().m_pMpResultImage, nullptr);
    EXPECT_EQ(screen->multiplay().m_pMpResultImage->getSourceName(), "Images/Text/mp_win.png");
    EXPECT_EQ(user->m_nCoin, 5000);
    EXPECT_EQ(screen->status().m_nCoinTarget, 5000);
    EXPECT_EQ(sentMessages(), Calls{RoomMessage::result(kMyMpid, 10000007, kMyMpidx, 0, 10000)});
}

TEST_F(MultiplayServer, AFailedEndShowsNothingAndAnnouncesNothing)
{
    startPlaying();
    screen->multiplay().m_bMpMaster = true;
    screen->multiplay().m_nMpState = HeroMultiplay::kMpFinishing;
    for (const char* body : {"%zz", "{\"result\":"}) {
        reply(body);
        screen->multiplay().RequestMultiplayEnd();
        nextBody();
        awaitReply([&] { return logged(std::string("Parse Error ") + (body[0] == '%' ? "%zz" : body)); });
    }
    server.script(kPath, FixtureServer::Reply{500, ""});
    screen->multiplay().RequestMultiplayEnd();
    nextBody();
    stepSeconds(0.5f);
    EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpFinishing);
    EXPECT_EQ(sentMessages(), Calls{});
}

TEST_F(MultiplayServer, TheCloseReplyAppliesThePlayersRecord)
{
    reply(R"({"result":150,"UserData":{"coin":7777,"multiplay_win":3}})");
    startPlaying();
    screen->multiplay().RequestMultiplayClose();
    EXPECT_EQ(nextBody(), "useridx=42&type=400&gameid=7");
    awaitReply([&] { return user->m_nCoin == 7777; });
    EXPECT_EQ(screen->status().m_nCoinTarget, 7777);
}

} // namespace
