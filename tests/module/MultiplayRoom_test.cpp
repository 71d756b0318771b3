// The room's side of a multiplayer game: the message texts and their check
// texts, the queue between the host's thread and the engine thread, the room
// callbacks, joins and the election, hits and results.

#include <thread>

#include "MultiplayRules.h"
#include "MultiplayTest.h"
#include "Scramble.h"
#include "ServerConfig.h"

#include "engine/base/Log.h"

using namespace engine;

namespace {

using Calls = std::vector<std::string>;

// Message texts ----------------------------------------------------------------------

struct FormatCase
{
    const char* name;
    std::string text;
    const char* expected;
};

TEST(RoomMessageFormat, EachTypeIsWrittenByteForByte)
{
    const FormatCase cases[] = {
        {"join", RoomMessage::join("10000042", "Ravenmoor", 2, 1, 5, 3),
         R"({"mpid":"10000042", "mpidx":10000042, "type":1,  "name":"Ravenmoor", "attr":2, "item":1, "level":5, "win":3 })"},
        {"created", RoomMessage::gameCreated("10000042", 7, 4, 12),
         R"({"mpid":"10000042", "mpidx":10000042, "type":10,  "gameid":7, "attr":4, "image":12 })"},
        {"start", RoomMessage::start("10000042", 7, 3, 30),
         R"({"mpid":"10000042", "mpidx":10000042, "type":11, "gameid":7,"ready":3, "gamelen":30 })"},
        {"result", RoomMessage::result("10000042", 10000042, 10000077, 0, 15000),
         R"({"mpid":"10000042", "mpidx":10000042, "type":12,  "winner1":10000042, "winner2":10000077, "winner3":0, "reward":15000 })"},
        {"hit", RoomMessage::hit(20, "10000042", 30, 3, 3, 1700000000, "AB%01"),
         R"({"mpid":"10000042", "mpidx":10000042, "type":20, "dmg":30 , "hit":3, "hidx":3, "start":1700000000, "check":"AB%01" })"},
        {"final", RoomMessage::hit(21, "10000042", 30, 3, 3, 1700000000, "AB%01"),
         R"({"mpid":"10000042", "mpidx":10000042, "type":21, "dmg":30 , "hit":3, "hidx":3, "start":1700000000, "check":"AB%01" })"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(RoomMessageFormat, NamesAndIdsCannotBreakTheObject)
{
    const std::string name = "Ka\"i\\\n<b>왕국";
    std::optional<RoomMessage::Fields> join =
        RoomMessage::parse(RoomMessage::join("10000042", name, 0, 0, 1, 0));
    ASSERT_TRUE(join);
    EXPECT_EQ(join->name, name);
    EXPECT_EQ(join->type, 1);
    // An id that is no number is written as text and as the number 0.
    std::optional<RoomMessage::Fields> odd =
        RoomMessage::parse(RoomMessage::gameCreated("1\", \"type\":12", 7, 0, 1));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->type, 10);
    EXPECT_EQ(odd->mpid, "1\", \"type\":12");
    EXPECT_EQ(odd->mpidx, 0);
    // A long name still makes a whole message.
    const std::string longName(600, 'n');
    std::optional<RoomMessage::Fields> longJoin =
        RoomMessage::parse(RoomMessage::join("10000042", longName, 0, 0, 1, 0));
    ASSERT_TRUE(longJoin);
    EXPECT_EQ(longJoin->name, longName);
}

TEST(RoomMessageFormat, MissingOrMistypedKeysTakeTheirDefaults)
{
    std::optional<RoomMessage::Fields> empty = RoomMessage::parse("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->type, 0);
    EXPECT_EQ(empty->mpid, "");
    EXPECT_EQ(empty->mpidx, 0);
    EXPECT_EQ(empty->image, 1);
    EXPECT_EQ(empty->ready, 3);
    EXPECT_EQ(empty->gamelen, 30);
    EXPECT_EQ(empty->reward, 10000);
    EXPECT_EQ(empty->winner2, 0);

    std::optional<RoomMessage::Fields> mistyped =
        RoomMessage::parse(R"({"type":"1","image":"7","reward":1.5,"mpidx":"12","name":5,"gamelen":null})");
    ASSERT_TRUE(mistyped);
    EXPECT_EQ(mistyped->type, 0);
    EXPECT_EQ(mistyped->image, 1);
    EXPECT_EQ(mistyped->reward, 10000);
    EXPECT_EQ(mistyped->mpidx, 0);
    EXPECT_EQ(mistyped->name, "");
    EXPECT_EQ(mistyped->gamelen, 30);

    std::optional<RoomMessage::Fields> wide = RoomMessage::parse(R"({"winner2":5,"winner3":12345678901234})");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->winner2, 5);
    EXPECT_EQ(wide->winner3, 12345678901234);

    for (const char* notAnObject : {"", "not json", "[1,2]", "{\"type\":1", "\"text\""})
        EXPECT_FALSE(RoomMessage::parse(notAnObject)) << notAnObject;
}

struct CheckCase
{
    const char* name;
    std::string sealed;
    const char* plain;
};

// M 7, Q1 13, Q3 9973 (data/settings.json).
TEST(RoomMessageFormat, CheckTextsWrapTheirBracketIn32Bits)
{
    const CheckCase cases[] = {
        {"hit", RoomMessage::hitCheck(10000001, 3, 30, 3, 1700000000, 7), "U3A30B3C1700000000D1820000182E"},
        // (300000000 × 7 + 100 + 5) × 2 wraps to −94967086 before the 64-bit product.
        {"hit that wraps", RoomMessage::hitCheck(10000001, 300000000, 1300, 5, 1700000000, 2),
         "U300000000A1300B5C1700000000D-949670954967086E"},
        {"end", RoomMessage::endCheck(10000002, 40, 300, 4), "U40A300B0C8551872E"},
        // A finished player's 99999999 hits wrap: (699999993 + 38) × 4 → −1494967172, × (10000002 mod 9973).
        {"end that wraps", RoomMessage::endCheck(10000002, 99999999, 500, 4),
         "U99999999A500B0C-10548488365632E"},
        {"end of a negative id", RoomMessage::endCheck(-10000002, 40, 300, 4), "U40A300B0C-8551872E"},
    };
    for (const CheckCase& c : cases) {
        EXPECT_EQ(UserData::simpleEncrypt2(urlstring::urlDecode(c.sealed)), c.plain) << c.name;
        EXPECT_EQ(urlstring::urlEncode(urlstring::urlDecode(c.sealed)), c.sealed)
            << c.name << ": not encoded";
    }
}

// What the master sends for each player is what the reference server checks.
TEST(RoomMessageFormat, EndCheckTextsAreTheServersOwn)
{
    const anvilserver::ServerConfig config =
        anvilserver::loadServerConfig(std::string(ANVIL_DATA_DIR) + "/settings.json", ANVIL_DATA_DIR);
    struct Line
    {
        int64_t mpidx;
        int hit, dmg, gameId;
    };
    const Line lines[] = {{10000002, 40, 300, 4}, {10000002, HeroMultiplay::kMpHitEnded, 500, 4},
                          {10000077, 1, 9, 1},    {99999999999, 300000000, 2000000000, 70000},
                          {10000042, 0, 0, 7},    {10000042, INT32_MAX, INT32_MAX, INT32_MAX}};
    for (const Line& line : lines) {
        const std::string sealed = RoomMessage::endCheck(line.mpidx, line.hit, line.dmg, line.gameId);
        EXPECT_EQ(anvilserver::scrambleWithKey16(urlstring::urlDecode(sealed), config.scrambleKey16),
                  anvilserver::multiplayCheckText(config, line.gameId, line.mpidx, line.hit, line.dmg))
            << line.mpidx << " " << line.hit << " " << line.dmg << " " << line.gameId;
    }
}

// The queue and the callbacks --------------------------------------------------------

class MultiplayRoom : public MultiplayTest
{
protected:
    void SetUp() override
    {
        MultiplayTest::SetUp();
        build();
    }
};

TEST_F(MultiplayRoom, MessagesFromTheHostsThreadAreHandledInArrivalOrder)
{
    openRoom(4);
    // Three players join; each then sends many more joins with a rising level.
    // Slots follow the first arrivals, and each slot ends on its player's last level.
    const char* peers[] = {"10000101", "10000102", "10000103"};
    std::thread host([&] {
        for (int level = 1; level <= 40; ++level)
            for (const char* peer : peers)
                receive(joinOf(peer, level), true);
    });
    for (int frame = 0; frame < 400 && screen->multiplay().m_MpPlayers[3].level != 40; ++frame) {
        stepFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    host.join();
    stepFrame();
    for (int s = 1; s <= 3; ++s) {
        EXPECT_EQ(screen->multiplay().m_MpPlayers[s].mpid, peers[s - 1]);
        EXPECT_EQ(screen->multiplay().m_MpPlayers[s].level, 40);
    }
}

TEST_F(MultiplayRoom, TheQueueTakesEverythingWaitingOldestFirst)
{
    RoomMessageQueue& queue = RoomMessageQueue::getInstance();
    EXPECT_TRUE(queue.push("a"));
    EXPECT_TRUE(queue.push("b"));
    EXPECT_EQ(queue.takeAll(), (Calls{"a", "b"}));
    EXPECT_TRUE(queue.takeAll().empty());
}

using MultiplayWithoutScreen = MultiplayTest;

TEST_F(MultiplayWithoutScreen, RoomCallbacksDoNothingAndMessagesAreDropped)
{
    // A main screen of an earlier test lives until its last request has been answered.
    ASSERT_TRUE(stepUntil([] { return g_pHeroLayer == nullptr; }));
    receive(joinOf("10000101"), true);
    testhost::fire("onGooglePlayMultiRoom", 100, 2, 0, nullptr, nullptr, true);
    testhost::fire("onGooglePlayMultiRoom", 900, 0, 0, nullptr, nullptr, true);
    stepSeconds(0.5f);
    EXPECT_FALSE(RoomMessageQueue::getInstance().push("late"));
    EXPECT_TRUE(RoomMessageQueue::getInstance().takeAll().empty());
}

TEST_F(MultiplayRoom, AReadyRoomOpensTheScreenWhichSendsThisPlayersJoin)
{
    screen->EnableLoadingOnTop();
    testhost::fire("onGooglePlayMultiRoom", 100, 3, 0, nullptr, nullptr, true);
    stepFrame();
    EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpGathering);
    EXPECT_EQ(screen->multiplay().m_nMpExpected, 3);
    EXPECT_NEAR(screen->multiplay().m_fMpExitTimer, 15, 0.02);
    EXPECT_EQ(screen->multiplay().m_pMpLayer, nullptr) << "the screen opens 0.3 s later";

    stepSeconds(0.35f);
    ASSERT_NE(screen->multiplay().m_pMpLayer, nullptr);
    EXPECT_FALSE(overlayShown());
    ASSERT_NE(screen->multiplay().m_pMpStatusLabel, nullptr);
    EXPECT_EQ(screen->multiplay().m_pMpStatusLabel->getString(), "Now Loading...");
    ASSERT_NE(screen->stage().m_pGetoutButton, nullptr);
    EXPECT_FALSE(screen->stage().m_pGetoutButton->isVisible());
    EXPECT_EQ(sentMessages(), Calls{RoomMessage::join(kMyMpid, "Ravenmoor", 0, 0, 5, 2)});
    EXPECT_EQ(screen->multiplay().m_MpPlayers[0].mpidx, kMyMpidx);
}

TEST_F(MultiplayRoom, ALeftOrFailedRoomClosesTheScreenAndGivesTouchBack)
{
    for (int status : {900, 0, 6000}) {
        screen->blockTouch("test");
        openRoom(2);
        screen->EnableLoadingOnTop();
        testhost::fire("onGooglePlayMultiRoom", status, 0, 0, nullptr, nullptr, true);
        stepSeconds(0.25f);
        EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpNone) << status;
        EXPECT_FALSE(screen->m_bTouchBlocked) << status;
        EXPECT_FALSE(screen->multiplay().m_pMpLayer->isVisible()) << status;
        EXPECT_EQ(screen->stage().m_pGetoutButton, nullptr) << status;
        EXPECT_EQ(overlayShown(), status == 900) << status << ": only a failed room takes the overlay down";
        screen->DisableLoadingOnTop();
    }
    EXPECT_TRUE(logged("TouchOn from closeMultiplayMode"));
}

// Joins and the election -------------------------------------------------------------

TEST_F(MultiplayRoom, ARepeatedJoinKeepsItsSlotAndAFifthFindsNone)
{
    openRoom(4);
    receive(joinOf("10000101", 1, "First"));
    receive(joinOf("10000102", 1, "Second"));
    receive(joinOf("10000101", 9, "First again"));
    stepFrame();
    EXPECT_EQ(screen->multiplay().m_MpPlayers[1].name, "First again");
    EXPECT_EQ(screen->multiplay().m_MpPlayers[1].level, 9);
    EXPECT_EQ(screen->multiplay().m_MpPlayers[2].mpid, "10000102");
    EXPECT_EQ(screen->multiplay().m_MpPlayers[3].mpid, "");
    EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpGathering);

    receive(joinOf("10000103"));
    receive(joinOf("10000104", 99, "Fifth"));
    stepFrame();
    EXPECT_EQ(screen->multiplay().m_MpPlayers[3].mpid, "10000103");
    for (const auto& player : screen->multiplay().m_MpPlayers)
        EXPECT_NE(player.mpid, "10000104");
    EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpStarting) << "the four filled slots count";
    EXPECT_EQ(screen->multiplay().m_nMpBestSlot, 1) << "level 9 beats this player's 5";
}

struct ElectionCase
{
    const char* name;
    const char* peer;
    bool master;
    float exitSeconds;
};

TEST_F(MultiplayRoom, TheSmallerIdIsTheMasterAndOnlyItCreatesTheGame)
{
    const ElectionCase cases[] = {
        {"this player's id is smaller", "10000077", true, 15},
        {"the peer's id is smaller", "10000007", false, 10},
    };
    server.script("/ancrx_service/multiplay.php", FixtureServer::Reply{200, "{}"});
    for (const ElectionCase& c : cases) {
        server.clearRequests();
        screen->multiplay().MultiplayBox();
        screen->removeChildByTag(1014, true);
        openRoom(2);
        receive(joinOf(c.peer));
        stepFrame();
        EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpStarting) << c.name;
        EXPECT_EQ(screen->multiplay().m_bMpMaster, c.master) << c.name;
        EXPECT_NEAR(screen->multiplay().m_fMpExitTimer, c.exitSeconds, 0.02) << c.name;
        EXPECT_NEAR(screen->multiplay().m_fMpMasterTimer, 1, 0.02) << c.name;
        stepUntil([&] { return !c.master || server.requestCount("/ancrx_service/multiplay.php") > 0; });
        stepSeconds(0.1f);
        EXPECT_EQ(server.requestCount("/ancrx_service/multiplay.php"), c.master ? 1u : 0u) << c.name;
    }
}

TEST_F(MultiplayRoom, JoinsBeforeTheScreenOpensStillStartTheGame)
{
    testhost::fire("onGooglePlayMultiRoom", 100, 2);
    stepFrame();
    receive(joinOf("10000077"));
    stepFrame();
    EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpGathering);
    stepSeconds(0.35f);
    EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpStarting) << "this player's own join completes the room";
}

// Hits ---------------------------------------------------------------------------------

struct HitCase
{
    const char* name;
    int state;
    std::string message;
    int dmg, hit; // slot 1 afterwards
};

TEST_F(MultiplayRoom, HitsCountOnlyWithTheirCheckAndWhilePlaying)
{
    const long now = static_cast<long>(user->getTime());
    std::string altered = hitFrom("10000007", 20, 30, 3, 3, now, 7);
    altered.replace(altered.find("\"dmg\":30"), 8, "\"dmg\":90");
    const HitCase cases[] = {
        {"a true hit", HeroMultiplay::kMpPlaying, hitFrom("10000007", 20, 30, 3, 3, now, 7), 30, 3},
        // A player whose first hit fails its check has no start yet, so the
        // hit also counts as past the game's end; the next true hit corrects it.
        {"an altered damage", HeroMultiplay::kMpPlaying, altered, 0, HeroMultiplay::kMpHitEnded},
        {"another game's check", HeroMultiplay::kMpPlaying, hitFrom("10000007", 20, 30, 3, 3, now, 8), 0,
         HeroMultiplay::kMpHitEnded},
        {"a final with a bad check ends the player", HeroMultiplay::kMpPlaying,
         hitFrom("10000007", 21, 30, 3, 3, now, 8), 0, HeroMultiplay::kMpHitEnded},
        {"a true final", HeroMultiplay::kMpPlaying, hitFrom("10000007", 21, 30, 3, 3, now, 7), 30,
         HeroMultiplay::kMpHitEnded},
        {"before the game", HeroMultiplay::kMpReady, hitFrom("10000007", 20, 30, 3, 3, now, 7), 0, 0},
        {"after this device's time, before the end", HeroMultiplay::kMpFinishing,
         hitFrom("10000007", 20, 30, 3, 3, now, 7), 30, 3},
        {"at the result", HeroMultiplay::kMpResult, hitFrom("10000007", 20, 30, 3, 3, now, 7), 0, 0},
        {"from nobody in the room", HeroMultiplay::kMpPlaying, hitFrom("10000088", 20, 30, 3, 3, now, 7), 0, 0},
        {"not JSON", HeroMultiplay::kMpPlaying, "{\"type\":20,", 0, 0},
        {"another type", HeroMultiplay::kMpPlaying, R"({"mpid":"10000007","type":30,"dmg":5})", 0, 0},
    };
    for (const HitCase& c : cases) {
        screen->multiplay().MultiplayBox();
        screen->removeChildByTag(1014, true);
        startPlaying();
        screen->multiplay().m_nMpState = c.state;
        receive(c.message);
        stepFrame();
        EXPECT_EQ(screen->multiplay().m_MpPlayers[1].dmg, c.dmg) << c.name;
        EXPECT_EQ(screen->multiplay().m_MpPlayers[1].hit, c.hit) << c.name;
    }
}

TEST_F(MultiplayRoom, TheMasterCountsHitsUntilItSendsTheEnd)
{
    startPlaying();
    screen->multiplay().m_bMpMaster = true;
    screen->multiplay().m_nMpState = HeroMultiplay::kMpFinishing;
    screen->multiplay().m_fMpMasterTimer = 3;
    const long now = static_cast<long>(user->getTime());
    receive(hitFrom("10000007", 21, 40, 4, 4, now, 7));
    stepFrame();
    EXPECT_EQ(screen->multiplay().m_MpPlayers[1].dmg, 40) << "a final during the master's wait counts";
    screen->multiplay().m_fMpMasterTimer = -10; // the end has been sent
    receive(hitFrom("10000007", 21, 50, 5, 5, now, 7));
    stepFrame();
    EXPECT_EQ(screen->multiplay().m_MpPlayers[1].dmg, 40) << "what the server was sent stays what the screen shows";
}

TEST_F(MultiplayRoom, AHitPastTheGameLengthFromTheFirstEndsThePlayer)
{
    startPlaying();
    const long first = static_cast<long>(user->getTime());
    receive(hitFrom("10000007", 20, 10, 1, 1, first, 7));
    receive(hitFrom("10000007", 20, 20, 2, 2, first + 29, 7));
    stepFrame();
    EXPECT_EQ(screen->multiplay().m_MpPlayers[1].start, first);
    EXPECT_EQ(screen->multiplay().m_MpPlayers[1].hit, 2);
    receive(hitFrom("10000007", 20, 30, 3, 3, first + 30, 7));
    stepFrame();
    EXPECT_EQ(screen->multiplay().m_MpPlayers[1].dmg, 30);
    EXPECT_EQ(screen->multiplay().m_MpPlayers[1].hit, HeroMultiplay::kMpHitEnded);
}

// Results ------------------------------------------------------------------------------

struct ResultCase
{
    const char* name;
    std::string message;
    bool win;
    int reward;
};

TEST_F(MultiplayRoom, TheResultMessageShowsWinOrLoseAndClosesTheGameOnTheServer)
{
    const ResultCase cases[] = {
        {"named second, with a reward", RoomMessage::result("10000077", 10000077, kMyMpidx, 0, 12000), true,
         12000},
        {"named second, no reward", R"({"mpid":"10000077","type":12,"winner2":10000042})", true, 10000},
        {"not named", RoomMessage::result("10000077", 10000077, 0, 0, 12000), false, 0},
    };
    server.script("/ancrx_service/multiplay.php", FixtureServer::Reply{200, "{}"});
    for (const ResultCase& c : cases) {
        server.clearRequests();
        screen->multiplay().m_nMpReward = 0;
        startPlaying();
        screen->multiplay().m_nMpState = HeroMultiplay::kMpFinishing;
        receive(c.message);
        stepSeconds(0.35f);
        EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpResult) << c.name;
        ASSERT_NE(screen->multiplay().m_pMpResultImage, nullptr) << c.name;
        EXPECT_EQ(screen->multiplay().m_pMpResultImage->getSourceName(),
                  c.win ? "Images/Text/mp_win.png" : "Images/Text/mp_lose.png")
            << c.name;
        EXPECT_EQ(screen->multiplay().m_nMpReward, c.reward) << c.name;
        EXPECT_EQ(screen->multiplay().m_pMpStatusLabel->getString(), "") << c.name;
        stepUntil([&] { return server.requestCount("/ancrx_service/multiplay.php") > 0; });
        stepSeconds(0.1f);
        ASSERT_EQ(server.requestCount("/ancrx_service/multiplay.php"), 1u) << c.name;
        EXPECT_EQ(server.requests().back().body, "useridx=42&type=400&gameid=7") << c.name;
        screen->multiplay().closeMultiplayMode();
    }
}

} // namespace
