// Every bad reply (BadReplies.h) to every request of the side screens —
// roulette, mailbox, rankings, coupons, the push switch — ends in that screen's own outcome
// for a failed request, leaves the player record as it was and gives the
// screen back to the player.

#include <functional>
#include <string>
#include <vector>

#include "BadReplies.h"
#include "MessageDialog.h"
#include "PostView.h"
#include "PostViewCell.h"
#include "QuestDialog.h"
#include "RankingView.h"
#include "RouletteView.h"
#include "SettingView.h"
#include "SideScreenTest.h"

using namespace engine;

namespace {

// Both wheel requests, the spin and the pack purchase, end in this text, shown inside the quest
// dialog and not in a message box.
constexpr const char* kSpinFailure = "An Error occured to roulette.\nPlease try again in a few minutes.";
// A bad list reply leaves this text standing. The trailing space counts, because mailStatus() is
// compared as a whole string.
constexpr const char* kMailWaiting = "Checking out the message received.\nPlease wait a moment. ";
constexpr const char* kRankingWaiting = "Receive ranking.\nPlease wait a minute.";
constexpr const char* kRankingError = "An Error occured.\nPlease try again\nin a few minutes.";
constexpr const char* kCouponFailure = "Failed to use coupon.\nplease retry.";
constexpr const char* kCouponCode = "WINTER2026AB";
const std::string kOneMessage =
    R"({"PostList":[{"id":7,"sender":"GM","msg":"Gift","msgkr":"선물","item_type":1,"item_count":500}]})";

// Fills in the two hooks of the bad-reply matrix: endpoints() describes the requests and
// exchange() carries one of them out. Server, player record and popup owner come from
// SideScreenTest.
class SideScreensBadReplies : public BadReplyMatrix<SideScreenTest>
{
protected:
    void SetUp() override
    {
        SideScreenTest::SetUp();
        // These starting values differ from the ones in the accepted replies below, so a reply
        // applied by mistake shows in the record. The pack reply, for instance, would turn 100000
        // coins into 40000 and 5 tickets into 35.
        user->m_nCoin = 100000;
        user->m_nRouletteTicket = 5;
        user->m_bUnreadMessage = true;
    }

    // Null while no roulette is open or its dialog is not up, so it can be polled as a condition
    // as well as checked.
    QuestDialog* blacksmith() const
    {
        return roulette ? dynamic_cast<QuestDialog*>(roulette->getChildByTag(RouletteView::kQuestDialogTag))
                        : nullptr;
    }
    static MessageDialog* messageBoxOf(Node* view, int tag)
    {
        return view ? dynamic_cast<MessageDialog*>(view->getChildByTag(tag)) : nullptr;
    }
    // Asks the mailbox as the table's data source, so the count does not depend on which cells are
    // on screen. Without a mailbox it is 0.
    size_t rows() const { return mailbox ? mailbox->numberOfCellsInTableView(mailbox->getTable()) : 0; }
    // Needs an open mailbox. A hidden label gives "(hidden)" instead of its text, so a match with
    // an expected text also proves that the player can see it.
    std::string mailStatus() const
    {
        auto* label = dynamic_cast<Label*>(mailbox->getChildByTag(PostView::kStatusTag));
        return label && label->isVisible() ? label->getString() : "(hidden)";
    }

    void openRoulette()
    {
        roulette = open(RouletteView::create(), RouletteView::kQuestDialogTag - 1);
        roulette->SetChangedCallback(owner, &PopupOwner::onChanged);
    }
    // The mailbox with one message, its list answered.
    void openMailbox()
    {
        // This path differs from the one the receive requests use, so scripting the list here
        // leaves alone the bad reply that exchange() has already queued for them.
        server.script("/ancrx_service/post_list.php", {200, kOneMessage});
        PostView* view = PostView::create();
        view->initWithLayer(nullptr);
        mailbox = open(view, 1014);
        ASSERT_TRUE(answered("/ancrx_service/post_list.php"));
        // The single row is the baseline for mailUnchanged, and it gives the receive case a cell
        // at index 0.
        ASSERT_EQ(rows(), 1u);
    }

    // An entry holds a label, the path, the reply format and an accepted body, then the steps:
    // send, wait until handled, check the failure, dismiss it, and test that the screen is free.
    // The lambdas capture this and read the view pointers when they run, so they work on the
    // screen opened by the latest send and not on the null pointers present when the table is
    // built.
    std::vector<BadReplyEndpoint> endpoints() override
    {
        auto wheelFailure = [this](BadReply::Kind) {
            // ASSERT returns from the lambda, which keeps showsText() from getting a null dialog.
            ASSERT_NE(blacksmith(), nullptr);
            EXPECT_TRUE(showsText(blacksmith(), kSpinFailure));
        };
        auto dismissWheel = [this] {
            stepSeconds(3.5f); // a reply taken as a prize spins the wheel first
            if (blacksmith())
                roulette->OnQuestDialogBoxOkButton(blacksmith());
        };
        // Both parts count: the wheel has to be idle and nothing may cover the screen.
        auto wheelFree = [this] { return !roulette->isBusy() && !overlayShown(); };
        // A spin reply shows in one of two ways: the dialog opens, or the board starts turning
        // because the reply passed for a prize. Waiting for the dialog alone would miss the
        // second.
        auto wheelAnswered = [this] {
            return blacksmith() || roulette->getBoard()->getNumberOfRunningActions() > 0;
        };
        // The gift stays in the list for another try, and the popup owner hears of no change.
        auto mailUnchanged = [this](BadReply::Kind) {
            EXPECT_EQ(rows(), 1u);
            EXPECT_EQ(owner->changes, 0);
        };
        auto nothing = [] {};
        // Serves twice in the entries below: as the sign that the reply was handled and as the
        // proof that the player has the screen back.
        auto noOverlay = [this] { return !overlayShown(); };
        return {
            {"roulette spin", "/ancrx_service/roulette_v3.php", ReplyFormat::Encoded,
             R"({"result":100,"UserData":{"rticket":4},"roulette":{"rresult":3,"gticket":4,"gabpotion":1,)"
             R"("glife":0,"gcoin":5000}})",
             [this] {
                 openRoulette();
                 roulette->MenuCallback(findButton(roulette, RouletteView::kSpinTag));
             },
             wheelAnswered, wheelFailure, dismissWheel, wheelFree},
            {"roulette pack", "/ancrx_service/rticketbuy.php", ReplyFormat::Encoded,
             R"({"result":100,"UserData":{"coin":40000,"rticket":35}})",
             [this] {
                 openRoulette();
                 roulette->MenuCallback(findButton(roulette, RouletteView::kSpinTag + 4));
                 // Buying asks first, and the request goes out after the OK. If no question came
                 // up nothing is sent, and exchange() reports the missing answer.
                 if (auto* question = messageBoxOf(roulette, RouletteView::kMessageBoxTag))
                     roulette->OnBuyOkButton(question);
                 stepSeconds(0.5f);
             },
             [this] { return blacksmith() != nullptr; }, wheelFailure, dismissWheel, wheelFree},
            {"mailbox list", "/ancrx_service/post_list.php", ReplyFormat::PlainJson, kOneMessage,
             [this] {
                 PostView* view = PostView::create();
                 view->initWithLayer(nullptr);
                 mailbox = open(view, 1014);
             },
             noOverlay,
             [this](BadReply::Kind) {
                 // Here the list itself failed, so there is no row to keep: the mailbox stays
                 // empty with its waiting text visible, and no error text replaces it.
                 EXPECT_EQ(rows(), 0u);
                 EXPECT_EQ(mailStatus(), kMailWaiting);
             },
             nothing, noOverlay},
            {"mailbox receive one", "/ancrx_service/recv_postitem.php", ReplyFormat::PlainJson,
             R"({"result":100,"UserData":{"coin":100500}})",
             [this] {
                 openMailbox();
                 // The cell sends the request for its own message; row 0 is the one openMailbox()
                 // loaded.
                 dynamic_cast<PostViewCell*>(mailbox->tableCellAtIndex(mailbox->getTable(), 0))
                     ->SendReadPostItem();
             },
             noOverlay, mailUnchanged, nothing, noOverlay, true},
            {"mailbox receive all", "/ancrx_service/recv_postitem.php", ReplyFormat::PlainJson,
             R"({"result":100,"UserData":{"coin":100500}})",
             [this] {
                 openMailbox();
                 // Same path as the single receive, but sent by the view and not by a cell.
                 mailbox->SendReadPostItem();
             },
             noOverlay, mailUnchanged, nothing, noOverlay, true},
            {"rankings", "/ancrx_service/rankingn.php", ReplyFormat::PlainJson,
             R"({"result":100,"ranking":{"myrank_power":3,"myscore_power":1500,"power":[{"rank":7,)"
             R"("name":"Alda","grade":4,"score":2000}],"notice":"Winter"}})",
             [this] {
                 RankingView* view = RankingView::create();
                 view->initWithLayer(nullptr);
                 ranking = open(view, 104);
             },
             noOverlay,
             [this](BadReply::Kind kind) {
                 // The box needs time to appear. Without the wait, the check for no box in the
                 // else branch could pass merely by looking too early.
                 stepSeconds(0.6f);
                 MessageDialog* box = messageBoxOf(ranking, RankingView::kMessageBoxTag);
                 // Only a refusal brings up the error box. After the other kinds the waiting text
                 // simply remains.
                 if (kind == BadReply::Kind::Refused) {
                     ASSERT_NE(box, nullptr);
                     EXPECT_TRUE(showsText(box, kRankingError));
                 } else {
                     EXPECT_EQ(box, nullptr);
                     EXPECT_EQ(ranking->m_pInfoLabel->getString(), kRankingWaiting);
                 }
             },
             [this] {
                 stepSeconds(0.6f);
                 if (auto* box = messageBoxOf(ranking, RankingView::kMessageBoxTag))
                     ranking->OnMessageBoxOkButton(box);
             },
             [this] { return !overlayShown() && !messageBoxOf(ranking, RankingView::kMessageBoxTag); }},
            {"coupon", "/ancrx_service/use_coupon.php", ReplyFormat::Encoded,
             R"({"result":100,"event":"Winter","UserData":{"coin":90000,"rticket":9}})",
             [this] {
                 SettingView* view = SettingView::create();
                 view->initWithLayer(nullptr);
                 settings = open(view, 104);
                 // The code has to be in the box before the button is pressed; the request follows
                 // once the question is confirmed.
                 settings->getCouponBox()->setText(kCouponCode);
                 settings->ButtonCallback(findButton(settings, SettingView::kCouponTag));
                 if (auto* question = messageBoxOf(settings, SettingView::kMessageBoxTag))
                     settings->OnCouponConfirmed(question);
             },
             noOverlay,
             [this](BadReply::Kind kind) {
                 stepSeconds(0.7f);
                 // The question sat under this same tag, so a refusal is recognised by its text,
                 // and after the other kinds nothing may be left under the tag.
                 MessageDialog* box = messageBoxOf(settings, SettingView::kMessageBoxTag);
                 if (kind == BadReply::Kind::Refused) {
                     ASSERT_NE(box, nullptr);
                     EXPECT_TRUE(showsText(box, kCouponFailure));
                 } else {
                     EXPECT_EQ(box, nullptr);
                 }
                 EXPECT_EQ(settings->getCouponBox()->getText(), kCouponCode)
                     << "the code stays for another try";
             },
             [this] {
                 stepSeconds(0.7f);
                 if (auto* box = messageBoxOf(settings, SettingView::kMessageBoxTag))
                     settings->OnMessageBoxClose(box);
             },
             [this] { return !overlayShown() && !messageBoxOf(settings, SettingView::kMessageBoxTag); }},
            {"push switch", "/ancrx_service/sendpushkey2.php", ReplyFormat::Encoded, R"({"result":100})",
             [this] {
                 // Set again for each send, because the previous exchange left it off and
                 // activating the toggle would then switch it on.
                 user->m_bPushEnable = true;
                 SettingView* view = SettingView::create();
                 view->initWithLayer(nullptr);
                 settings = open(view, 104);
                 dynamic_cast<MenuItemToggle*>(findButton(settings, SettingView::kPushTag))->activate();
             },
             noOverlay,
             [this](BadReply::Kind) {
                 EXPECT_FALSE(user->m_bPushEnable) << "the player's choice stands whatever the server says";
                 EXPECT_EQ(messageBoxOf(settings, SettingView::kMessageBoxTag), nullptr);
             },
             nothing, noOverlay},
        };
    }

    // Sends `endpoint`'s request answered with `reply`; false when the answer was never handled.
    bool exchange(const BadReplyEndpoint& endpoint, const FixtureServer::Reply& reply) override
    {
        // Forget the screens of the previous exchange, so that a helper finds either the view
        // opened by this send or null.
        roulette = nullptr;
        mailbox = nullptr;
        ranking = nullptr;
        settings = nullptr;
        // The reply is queued before the request leaves, and older requests are dropped so that
        // only this exchange is on record.
        server.script(endpoint.path, reply);
        server.clearRequests();
        endpoint.send();
        // First the server's answer, then the screen's reaction to it. Without an answer the
        // second wait is skipped.
        return answered(endpoint.path) && stepUntil(endpoint.handled);
    }

    // Not owned. A send step sets just one of these four, and the others stay null.
    RouletteView* roulette = nullptr;
    PostView* mailbox = nullptr;
    RankingView* ranking = nullptr;
    SettingView* settings = nullptr;
};

TEST_F(SideScreensBadReplies, EndInTheScreensFailureWithTheRecordUnchanged)
{
    runBadReplies("the side screens");
}

} // namespace
