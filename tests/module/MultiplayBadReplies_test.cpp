// Every bad reply (BadReplies.h) to the five "/multiplay.php" requests ends in
// what the multiplayer game does with a failed request — nothing announced to
// the room, the game's values and the record as they were, the master's poll
// due again — and never shows an error or blocks the screen.

#include <string>
#include <vector>

#include "BadReplies.h"
#include "DialogLayer.h"
#include "MultiplayTest.h"

namespace {

using Calls = std::vector<std::string>;
constexpr const char* kPath = "/ancrx_service/multiplay.php";
constexpr const char* kPeer = "10000007";
constexpr int kBooster = 2;

class MultiplayBadReplies : public BadReplyMatrix<MultiplayTest>
{
protected:
    // In a room of two whose master is the peer; nothing is sent until a test sends it.
    void SetUp() override
    {
        MultiplayTest::SetUp();
        user->m_nMultiplayItem = kBooster;
        build();
        openRoom(2);
        receive(joinOf(kPeer));
        stepFrame();
        screen->multiplay().m_nMpGameId = 7;
        testhost::takeCalls();
    }

    bool screenFree() const
    {
        return !overlayShown() && !screen->getChildByTag(DialogLayer::kMessageTag) &&
               !screen->getChildByTag(DialogLayer::kQuestTag);
    }

    std::vector<BadReplyEndpoint> endpoints() override
    {
        auto handled = [] { return true; }; // the answer is in: nothing more to wait for
        auto nothing = [] {};
        auto free = [this] { return screenFree(); };
        auto announcesNothing = [this] { EXPECT_EQ(sentMessages(), Calls{}); };
        return {
            {"create", kPath, ReplyFormat::Encoded, R"({"result":100,"gameid":9,"mobattr":2,"mobimg":3})",
             [this] { screen->multiplay().RequestMultiplayCreate(); }, handled,
             [this, announcesNothing](BadReply::Kind kind) {
                 // A reply that parses gives the game's values whatever its result; none announces it.
                 EXPECT_EQ(screen->multiplay().m_nMpGameId, kind == BadReply::Kind::Refused ? 9 : 7);
                 announcesNothing();
             },
             nothing, free},
            {"check-in", kPath, ReplyFormat::Encoded, R"({"result":100,"useitem":0})",
             [this] { screen->multiplay().RequestMultiplayCheckin(-1); }, handled,
             [this](BadReply::Kind kind) {
                 EXPECT_EQ(screen->multiplay().m_MpPlayers[0].item, kind == BadReply::Kind::Refused ? 0 : kBooster);
             },
             nothing, free},
            {"check result", kPath, ReplyFormat::Encoded, R"({"result":100,"ready":4,"gamelen":20})",
             [this] {
                 screen->multiplay().m_nMpState = HeroMultiplay::kMpStarting;
                 screen->multiplay().m_bMpMaster = true;
                 screen->multiplay().m_fMpMasterTimer = -1; // the poll is out
                 screen->multiplay().RequestMultiplayCheckinResult();
             },
             handled,
             [this, announcesNothing](BadReply::Kind) {
                 EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpStarting);
                 EXPECT_FLOAT_EQ(screen->multiplay().m_fMpMasterTimer, 1) << "polled again a second later";
                 announcesNothing();
             },
             nothing, free},
            {"end", kPath, ReplyFormat::Encoded,
             R"({"result":100,"winner1":10000042,"winner2":0,"winner3":0,"reward":5000,)"
             R"("UserData":{"coin":5000,"multiplay_win":3}})",
             [this] {
                 screen->multiplay().m_nMpState = HeroMultiplay::kMpFinishing;
                 screen->multiplay().m_bMpMaster = true;
                 screen->multiplay().RequestMultiplayEnd();
             },
             handled,
             [this, announcesNothing](BadReply::Kind kind) {
                 if (kind == BadReply::Kind::Refused) {
                     // Its result is read, not used: the game is judged all the same.
                     EXPECT_EQ(sentMessages(), Calls{RoomMessage::result(kMyMpid, kMyMpidx, 0, 0, 5000)});
                     return;
                 }
                 EXPECT_EQ(screen->multiplay().m_nMpState, HeroMultiplay::kMpFinishing) << "the game stays unjudged";
                 announcesNothing();
             },
             [this] { stepSeconds(1); }, free, true},
            {"close", kPath, ReplyFormat::Encoded,
             R"({"result":100,"UserData":{"coin":7777,"multiplay_win":3}})",
             // What a failed close leaves is the record as it was, which the matrix checks.
             [this] { screen->multiplay().RequestMultiplayClose(); }, handled, [](BadReply::Kind) {}, nothing, free,
             true},
        };
    }
};

TEST_F(MultiplayBadReplies, EndInTheGamesOutcomeOfAFailedRequest)
{
    runBadReplies("the multiplayer game");
}

} // namespace
