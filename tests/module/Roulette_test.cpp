// The lucky-pocket wheel: spins against the fixture server, the angle rule,
// the announcement, buying packs and the blacksmith's error lines.

#include <cmath>
#include <string>

#include "MessageDialog.h"
#include "QuestDialog.h"
#include "RouletteView.h"
#include "SideScreenTest.h"

using namespace engine;

namespace {

constexpr const char* kSpinPath = "/ancrx_service/roulette_v3.php";
constexpr const char* kBuyPath = "/ancrx_service/rticketbuy.php";
// An Android vibration pattern alternates pauses and buzzes in milliseconds, starting with a
// pause. The buzzes stay at 30 while the pauses grow from 40 to 60, 170 and 370, so the ticks slow
// down like the wheel.
constexpr const char* kWheelPattern =
    "VibratePattern|0,30,40,30,40,30,40,30,40,30,40,30,40,30,40,30,40,30,40,30,"
    "60,30,60,30,60,30,60,30,60,30,60,30,60,30,60,30,170,30,170,30,370,30,370,30";

// `prize` is pasted in as raw JSON, so it must be a complete value such as {"rresult":1}. The
// pocket count goes into the user document and so replaces the one in the record.
std::string spinReply(const std::string& prize, int pocketsLeft = 4)
{
    return R"({"result":100,"UserData":{"rticket":)" + std::to_string(pocketsLeft) + R"(},"roulette":)" +
           prize + "}";
}

class RouletteTest : public SideScreenTest
{
protected:
    RouletteView* openRoulette()
    {
        roulette = open(RouletteView::create(), RouletteView::kQuestDialogTag - 1);
        // Lets the tests count through owner->changes how often the view reports a changed record.
        roulette->SetChangedCallback(owner, &PopupOwner::onChanged);
        return roulette;
    }

    // Calls the handler directly instead of sending a touch, so a press gets through even when a
    // dialog covers the button. The view's own busy check has to stop it.
    void press(int tag) { roulette->MenuCallback(findButton(roulette, tag)); }

    // The roulette shows no overlay: every answer starts the wheel or opens the blacksmith's box.
    bool replyHandled() override { return dialog() || roulette->getBoard()->getNumberOfRunningActions() > 0; }

    // Spins with `prize` as the server's answer and lets the wheel stop.
    void spin(const std::string& prize)
    {
        server.script(kSpinPath, {200, spinReply(prize)});
        // The expected count is relative, because a test may spin many times on the same server.
        const size_t before = server.requestCount(kSpinPath);
        press(RouletteView::kSpinTag);
        ASSERT_TRUE(answered(kSpinPath, before + 1));
        // Long enough for the wheel to come to rest and the announcement to open.
        stepSeconds(3.5f);
    }

    // Null while no dialog is open, which replyHandled and the tests both rely on.
    QuestDialog* dialog() const
    {
        return dynamic_cast<QuestDialog*>(roulette->getChildByTag(RouletteView::kQuestDialogTag));
    }

    // A dialog keeps the wheel busy, so a test has to dismiss it before the next spin.
    void dismiss()
    {
        ASSERT_NE(dialog(), nullptr);
        roulette->OnQuestDialogBoxOkButton(dialog());
    }

    RouletteView* roulette = nullptr;
};

TEST_F(RouletteTest, TheWheelStopsInTheSectorOfTheResultCode)
{
    struct Case
    {
        int code;
        float low, high; // the final angle, modulo 360, counted from `low` upwards
    };
    // Code 2 is sector 0 (base 342°), code 12 falls back to sector 3 (90°), code 0 is sector 6 (198°).
    const Case cases[] = {{2, 347, 373}, {12, 95, 121}, {0, 203, 229}, {9, 95, 121}};
    user->m_nRouletteTicket = 50;
    openRoulette();
    for (const Case& c : cases) {
        // The stopping point may differ between spins with the same code, so each code is tried
        // several times.
        for (int round = 0; round < 4; ++round) {
            spin(R"({"rresult":)" + std::to_string(c.code) + "}");
            float angle = std::fmod(roulette->getBoard()->getRotation(), 360.0f);
            // The first window crosses 360. A wheel resting at 8° is below 347, becomes 368 and
            // lies inside 347 to 373.
            if (angle < c.low)
                angle += 360;
            // The small margin absorbs float rounding in the rotation.
            EXPECT_GE(angle, c.low - 0.01f) << "code " << c.code;
            EXPECT_LE(angle, c.high + 0.01f) << "code " << c.code;
            dismiss();
        }
    }
}

TEST_F(RouletteTest, TheFirstPrizeThatAppliesIsAnnounced)
{
    struct Case
    {
        const char* prize;
        const char* english;
    };
    // The prizes are tried in the order gold, pockets, protecters, battle tickets, and the first
    // one present is announced alone. 6000000000 needs more than 32 bits. Gold sent as the string
    // "5000" is not a number, so that spin counts as empty.
    const Case cases[] = {
        {R"({"rresult":1,"gcoin":5000,"gticket":3})", "You receive 5000 Golds"},
        {R"({"rresult":1,"gcoin":6000000000})", "You receive 6000000000 Golds"},
        {R"({"rresult":1,"gticket":3,"gabpotion":2})", "You receive 3 Roulette Pockets"},
        {R"({"rresult":1,"gabpotion":2,"glife":1})", "You receive 2 EquipProtecter"},
        {R"({"rresult":1,"glife":1})", "You receive 1 BattleTicket"},
        {R"({"rresult":1,"gcoin":"5000"})", "Sorry. It's empty."},
    };
    user->m_nRouletteTicket = 10;
    openRoulette();
    for (const Case& c : cases) {
        const int changesBefore = owner->changes;
        spin(c.prize);
        ASSERT_NE(dialog(), nullptr) << c.prize;
        EXPECT_TRUE(showsText(dialog(), c.english)) << c.prize;
        EXPECT_TRUE(roulette->isBusy()) << "the announcement holds the wheel";
        // Reported once per spin, for the empty prize too, since the pocket count has changed in
        // any case.
        EXPECT_EQ(owner->changes, changesBefore + 1) << "the record changed";
        dismiss();
        EXPECT_FALSE(roulette->isBusy());
    }
    const auto calls = testhost::takeCalls();
    // One vibration and one achievement step per spin, whatever the prize was.
    EXPECT_EQ(countOf(calls, kWheelPattern), std::size(cases));
    EXPECT_EQ(countOf(calls, "GooglePlay_saveAchievement|5|1"), std::size(cases));
    // The 4 is spinReply's default count. Subtracting the six spins from 10 locally would happen
    // to give the same number.
    EXPECT_TRUE(showsText(roulette, "4")) << "the counter shows the pockets the server reports";
}

TEST_F(RouletteTest, SpinBodyAndTheKoreanAnnouncement)
{
    setLanguage(true);
    user->m_nRouletteTicket = 3;
    openRoulette();
    spin(R"({"rresult":4,"gcoin":1200})");
    EXPECT_EQ(lastBody(kSpinPath), "useridx=42&guestidx=guest-42&price=0");
    EXPECT_TRUE(showsText(dialog(), "골드 1200G를 받았습니다."));
}

TEST_F(RouletteTest, WithoutPocketsTheBlacksmithSaysSoAndNothingIsSent)
{
    user->m_nRouletteTicket = 0;
    openRoulette();
    press(RouletteView::kSpinTag);
    // Leaves time for a wrongly sent request to reach the server before the count is checked.
    stepSeconds(0.3f);
    EXPECT_EQ(server.requestCount(kSpinPath), 0u);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(
        showsText(dialog(), "You don't have Roulette Pockets.\nPlease try again after buy roulette pocket."));
    press(RouletteView::kCloseTag);
    EXPECT_EQ(owner->closes, 0) << "the view cannot be closed under its dialog";
    dismiss();
    press(RouletteView::kCloseTag);
    EXPECT_EQ(owner->closes, 1);
}

TEST_F(RouletteTest, FailedSpinsShowTheBlacksmithsLineAndFreeTheWheel)
{
    struct Case
    {
        FixtureServer::Reply reply;
        const char* english;
    };
    const char* failure = "An Error occured to roulette.\nPlease try again in a few minutes.";
    // The first two replies carry codes with a line of their own. The others share the general
    // line: a success without a usable prize, a body that is not JSON, an HTTP error, and a result
    // sent as a string.
    const Case cases[] = {
        {{200, R"({"result":960})"}, "Not enough golds."},
        {{200, R"({"result":962})"},
         "An Error occured to buy roulette pocket.\nPlease try again in a few minutes."},
        {{200, R"({"result":100})"}, failure}, // a success without the prize
        {{200, R"({"result":100,"roulette":[]})"}, failure},
        {{200, "not json"}, failure},
        {{500, ""}, failure},
        {{200, R"({"result":"100"})"}, failure},
    };
    user->m_nRouletteTicket = 5;
    openRoulette();
    for (const Case& c : cases) {
        server.script(kSpinPath, c.reply);
        const size_t before = server.requestCount(kSpinPath);
        press(RouletteView::kSpinTag);
        // Counts as handled once the dialog is open, since a failed spin shows no other sign.
        ASSERT_TRUE(answered(kSpinPath, before + 1));
        ASSERT_NE(dialog(), nullptr) << c.reply.body;
        EXPECT_TRUE(showsText(dialog(), c.english)) << c.reply.body;
        // The pocket is not taken off in advance, so there is nothing to give back after a
        // failure.
        EXPECT_EQ(user->m_nRouletteTicket, 5) << "a failed spin changes nothing";
        dismiss();
        EXPECT_FALSE(roulette->isBusy()) << c.reply.body;
    }
}

TEST_F(RouletteTest, BuyingAPackChecksTheGoldFirst)
{
    struct Case
    {
        int64_t gold;
        bool sends;
    };
    // The pack of 30 costs 60000, so these two amounts sit exactly on the limit and one below it.
    const Case cases[] = {{60000, true}, {59999, false}};
    for (const Case& c : cases) {
        user->m_nCoin = c.gold;
        openRoulette();
        server.clearRequests();
        // Scripted for both cases, so a request sent without enough gold would succeed and be
        // noticed.
        server.script(kBuyPath, {200, R"({"result":100,"UserData":{"coin":0,"rticket":30}})"});
        // The fourth button after the spin button is the pack of 30.
        press(RouletteView::kSpinTag + 4);
        auto* question = dynamic_cast<MessageDialog*>(roulette->getChildByTag(RouletteView::kMessageBoxTag));
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(showsText(question, "Would you buy \n 30 Roulette pockets?"));
        EXPECT_TRUE(roulette->isBusy());
        roulette->OnBuyOkButton(question);
        stepSeconds(0.5f);
        if (c.sends) {
            ASSERT_TRUE(answered(kBuyPath));
            EXPECT_EQ(lastBody(kBuyPath), "useridx=42&guestidx=guest-42&tcount=30&price=60000");
            EXPECT_TRUE(showsText(dialog(), "Success to buy Roulette Pocket."));
            // The new count is the rticket value from the reply and not a local addition.
            EXPECT_EQ(user->m_nRouletteTicket, 30);
            EXPECT_TRUE(showsText(roulette, "30"));
        } else {
            // Too little gold is noticed on the client, and the blacksmith answers without asking
            // the server.
            EXPECT_EQ(server.requestCount(kBuyPath), 0u);
            EXPECT_TRUE(showsText(dialog(), "Not enough Golds."));
        }
        dismiss();
        EXPECT_FALSE(roulette->isBusy());
    }
}

TEST_F(RouletteTest, CancellingThePurchaseFreesTheWheel)
{
    openRoulette();
    press(RouletteView::kSpinTag + 1);
    auto* question = roulette->getChildByTag(RouletteView::kMessageBoxTag);
    ASSERT_NE(question, nullptr);
    // Cancelling has to remove the question and release the busy state. If the wheel stayed busy,
    // the back key below would not close the view.
    roulette->OnBuyCancelButton(question);
    EXPECT_FALSE(roulette->isBusy());
    EXPECT_EQ(roulette->getChildByTag(RouletteView::kMessageBoxTag), nullptr);
    roulette->keyBackClicked();
    EXPECT_EQ(owner->closes, 1);
    EXPECT_GE(countOf(testhost::takeCalls(), "HideAds"), 1u);
}

} // namespace
