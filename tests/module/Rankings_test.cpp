// The rankings popup: its request, the reply's leaderboards and notice, the
// tabs and the error box.

#include <string>

#include "MessageDialog.h"
#include "RankingView.h"
#include "SideScreenTest.h"
#include "urlstring.h"

using namespace engine;

namespace {

constexpr const char* kRankingPath = "/ancrx_service/rankingn.php";

// Opens the rankings popup against a scripted server. Opening is what sends the request, so a test
// first decides the reply and then looks at the labels of the popup in `ranking`.
class RankingsTest : public SideScreenTest
{
protected:
    // The popup on `tab`, once the server answered `reply`.
    RankingView* openWith(const std::string& reply, int tab = RankingView::kPowerTab)
    {
        // The reply must be in place before the popup opens and asks for it. Clearing the earlier
        // requests makes the counts and the wait below refer to this popup alone.
        server.script(kRankingPath, {200, reply});
        server.clearRequests();
        RankingView* view = RankingView::create();
        view->initWithLayer(nullptr);
        // Chosen before the popup opens, so the reply is laid out on this tab straight away.
        view->m_nTab = tab;
        ranking = open(view, 104);
        EXPECT_TRUE(answered(kRankingPath));
        return ranking;
    }

    // A missing label gives a text that matches no expectation, so the test fails with a readable
    // message instead of crashing on null.
    static std::string text(Label* label) { return label ? label->getString() : "(no label)"; }

    RankingView* ranking = nullptr;
};

TEST_F(RankingsTest, AsksOnceWithTheLanguageAndWithoutTheGuestId)
{
    setLanguage(true);
    openWith(R"({"result":100,"ranking":{}})");
    EXPECT_EQ(server.requestCount(kRankingPath), 1u);
    // Unlike the roulette requests, this body has no guestidx field.
    EXPECT_EQ(lastBody(kRankingPath), "useridx=42&language=kr");
    EXPECT_FALSE(overlayShown());
}

TEST_F(RankingsTest, RowsAreNumberedByPositionAmongElementsWithARank)
{
    // Seven bytes longer than a row keeps, to show the cut at 63.
    const std::string longName(70, 'n');
    // The first element has no rank and is skipped without using up a row. Alda is therefore in
    // row 0 and reads "Rank.1", although the server gave her rank 7. The long name takes row 1,
    // Zero row 2 and Bren row 3.
    const std::string reply = R"({"result":100,"ranking":{"myrank_power":3,"myscore_power":1500,"power":[)"
                              R"({"name":"skipped","score":999},)"
                              R"({"rank":7,"name":"Alda","grade":4,"score":2000},)"
                              R"({"rank":8,"name":")" +
                              longName +
                              R"(","score":1800},)"
                              R"({"rank":9,"name":"Zero","score":0},)"
                              R"({"rank":10,"name":"Bren","score":"12"}]}})";
    openWith(reply);
    EXPECT_EQ(text(ranking->m_pMyRankLabel), "3");
    // The reply holds no name for the player, so this one comes from the local record. The view
    // appends a space to names.
    EXPECT_EQ(text(ranking->m_pMyNameLabel), "Ravenmoor ");
    EXPECT_EQ(text(ranking->m_pMyScoreLabel), "1500");
    EXPECT_EQ(text(ranking->m_pRankLabels[0]), "Rank.1");
    EXPECT_EQ(text(ranking->m_pNameLabels[0]), "Alda ");
    EXPECT_EQ(text(ranking->m_pScoreLabels[0]), "2000");
    EXPECT_EQ(ranking->m_PowerList.grades[0], 4);
    EXPECT_EQ(text(ranking->m_pNameLabels[1]), std::string(63, 'n') + " ") << "names keep 63 bytes";
    // Such elements still use up their row, they are just left blank.
    for (int row : {2, 3}) // a zero score and a score that is not an int are empty rows
        EXPECT_EQ(text(ranking->m_pRankLabels[row]) + text(ranking->m_pNameLabels[row]), "") << row;
    // With rows to show, the info text is reduced to a single space.
    EXPECT_EQ(text(ranking->m_pInfoLabel), " ");
}

TEST_F(RankingsTest, EachTabShowsItsListOrItsEmptyText)
{
    struct Case
    {
        bool korean;
        int tab;
        const char* ownRank;
        const char* ownScore;
        const char* info;
    };
    const Case cases[] = {
        {false, RankingView::kPowerTab, "-", "0", "No ranking data."},
        {true, RankingView::kPowerTab, "-", "0", "랭킹 기록이 없습니다."},
        {false, RankingView::kStageTab, "12", "40", "No ranking data."},
        {false, RankingView::kMultiTab, "2", "Win 5", "Multi-player Ranking will be open soon.."},
        {true, RankingView::kMultiTab, "2위 ", "5 승 ", "멀티플레이 랭킹\n준비중입니다."},
    };
    // Each tab reads its own pair of fields: stage gives 12 and 40, multi gives the total rank 2
    // and score 5. There is no myrank_power, so the power tab falls back to "-" and "0". Its
    // single entry has score 0 and makes an empty row, so that tab counts as having no ranking
    // data.
    const std::string reply = R"({"result":100,"ranking":{"myrank_stage":12,"myscore_stage":40,)"
                              R"("myrank_total":2,"myscore_total":5,"power":[{"rank":1,"score":0}]}})";
    for (const Case& c : cases) {
        // The language has to be set before the popup opens, since the reply is turned into text
        // during openWith.
        setLanguage(c.korean);
        openWith(reply, c.tab);
        EXPECT_EQ(text(ranking->m_pMyRankLabel), c.ownRank) << c.tab;
        EXPECT_EQ(text(ranking->m_pMyScoreLabel), c.ownScore) << c.tab;
        EXPECT_EQ(text(ranking->m_pInfoLabel), c.info) << c.tab;
        EXPECT_TRUE(ranking->m_pInfoLabel->isVisible());
        EXPECT_TRUE(ranking->m_pMyBack->isVisible());
        EXPECT_FALSE(ranking->m_pNoticeLabel->isVisible());
        // A reply with result 100 but without lists is an empty ranking and not an error.
        EXPECT_EQ(ranking->getChildByTag(RankingView::kMessageBoxTag), nullptr);
    }
}

TEST_F(RankingsTest, TheNoticeTabShowsTheDecodedNoticeAndHidesTheLists)
{
    // The notice travels percent-encoded inside the JSON. The text mixes Korean with '/' and '&',
    // characters that encoding has to carry through unchanged.
    const std::string notice = urlstring::urlEncode("점검 안내: 12/25 & more");
    openWith(R"({"result":100,"ranking":{"notice":")" + notice + R"("}})", RankingView::kNoticeTab);
    EXPECT_EQ(text(ranking->m_pNoticeLabel), "점검 안내: 12/25 & more");
    EXPECT_TRUE(ranking->m_pNoticeLabel->isVisible());
    EXPECT_FALSE(ranking->m_pMyBack->isVisible());
    EXPECT_FALSE(ranking->m_pMyRankLabel->isVisible());
    EXPECT_FALSE(ranking->m_pRankLabels[0]->isVisible());
    EXPECT_FALSE(ranking->m_pInfoLabel->isVisible());
    // Index 1 is the lit state of a tab button and 0 the unlit one.
    EXPECT_EQ(ranking->m_pNoticeTab->getSelectedIndex(), 1u);
    EXPECT_EQ(ranking->m_pPowerTab->getSelectedIndex(), 0u);

    // Switching tabs locally: the power tab lights up and the rows come back.
    ranking->m_pPowerTab->activate();
    EXPECT_EQ(ranking->m_pPowerTab->getSelectedIndex(), 1u);
    EXPECT_EQ(ranking->m_pNoticeTab->getSelectedIndex(), 0u);
    EXPECT_TRUE(ranking->m_pMyBack->isVisible());
    EXPECT_FALSE(ranking->m_pNoticeLabel->isVisible());
}

TEST_F(RankingsTest, ABadReplyShowsTheErrorBoxHalfASecondLater)
{
    // These all parse as JSON but are refused: a code other than 100, no result, no ranking, and a
    // ranking that is an array instead of an object.
    const char* bad[] = {R"({"result":901,"ranking":{}})", R"({"ranking":{}})", R"({"result":100})",
                         R"({"result":100,"ranking":[]})"};
    for (const char* reply : bad) {
        server.script(kRankingPath, {200, reply});
        RankingView* view = RankingView::create();
        ranking = open(view, 104);
        ASSERT_TRUE(answered(kRankingPath));
        EXPECT_EQ(ranking->getChildByTag(RankingView::kMessageBoxTag), nullptr) << "not yet: " << reply;
        // The box appears after half a second, so 0.6 seconds is just past it, while the check
        // above ran before it.
        stepSeconds(0.6f);
        auto* box = dynamic_cast<MessageDialog*>(ranking->getChildByTag(RankingView::kMessageBoxTag));
        ASSERT_NE(box, nullptr) << reply;
        EXPECT_TRUE(showsText(box, "An Error occured.\nPlease try again\nin a few minutes."));
        ranking->OnMessageBoxOkButton(box);
        EXPECT_EQ(ranking->getChildByTag(RankingView::kMessageBoxTag), nullptr);
        // Without this the next round's wait would be satisfied by the request of the round
        // before.
        server.clearRequests();
    }
}

TEST_F(RankingsTest, NoAnswerLeavesTheLoadingTextUntilATabIsChosen)
{
    // An HTTP error and a body that is not JSON take a different path from a refused result: no
    // error box appears and the loading text stays.
    for (const FixtureServer::Reply& reply :
         {FixtureServer::Reply{500, ""}, FixtureServer::Reply{200, "{oops"}}) {
        server.script(kRankingPath, reply);
        ranking = open(RankingView::create(), 104);
        ASSERT_TRUE(answered(kRankingPath));
        // Waits as long as the error box would need, so its absence below means something.
        stepSeconds(0.6f);
        EXPECT_FALSE(overlayShown());
        EXPECT_EQ(text(ranking->m_pInfoLabel), "Receive ranking.\nPlease wait a minute.");
        EXPECT_EQ(ranking->getChildByTag(RankingView::kMessageBoxTag), nullptr);
        // Switching tabs needs no new request. It lays out the empty lists and so replaces the
        // loading text.
        ranking->showTab(RankingView::kStageTab);
        EXPECT_EQ(text(ranking->m_pInfoLabel), "No ranking data.");
        server.clearRequests();
    }
}

TEST_F(RankingsTest, TheBackKeyAndTheCloseButtonReportTheEnd)
{
    openWith(R"({"result":100,"ranking":{}})");
    ranking->ButtonCallback(findButton(ranking, RankingView::kCloseTag));
    EXPECT_EQ(owner->closes, 1);
    openWith(R"({"result":100,"ranking":{}})");
    ranking->keyBackClicked();
    EXPECT_EQ(owner->closes, 1) << "a new owner per popup";
    // Reporting the end makes the owner take the popup out, which is looked up by the tag it was
    // opened with.
    EXPECT_EQ(owner->getChildByTag(104), nullptr);
}

TEST_F(RankingsTest, ClosingBeforeTheReplyTakesTheOverlayDown)
{
    // The third value delays the answer by 300 ms, which leaves time to close the popup while its
    // request is outstanding.
    server.script(kRankingPath, {200, R"({"result":100,"ranking":{}})", 300});
    ranking = open(RankingView::create(), 104);
    EXPECT_TRUE(overlayShown());
    ranking->keyBackClicked();
    EXPECT_FALSE(overlayShown());
    // The delay is counted from the request, so wait until the server has received it before
    // letting time pass.
    ASSERT_TRUE(stepUntil([&] { return server.requestCount(kRankingPath) > 0; }));
    // Forty frames with 10 ms of sleep each give at least 400 ms.
    for (int frame = 0; frame < 40; ++frame) { // past the answer's 300 ms delay
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stepFrame();
    }
    EXPECT_FALSE(overlayShown()) << "the late answer brings no overlay back";
}

} // namespace
