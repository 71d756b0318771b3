// The mailbox: its list, the rows, receiving one message or all of them, and
// what happens when a reply finds the mailbox gone.

#include <string>

#include "MailboxRoom.h"
#include "Native.h"
#include "PostView.h"
#include "PostViewCell.h"
#include "SideScreenTest.h"
#include "urlstring.h"

using namespace engine;

namespace {

constexpr const char* kListPath = "/ancrx_service/post_list.php";
constexpr const char* kReceivePath = "/ancrx_service/recv_postitem.php";
constexpr const char* kNoMessages = "No received Message.";
constexpr const char* kWaiting = "Checking out the message received.\nPlease wait a moment. ";

class MailboxTest : public SideScreenTest
{
protected:
    // The mailbox on stage, once the server answered its list with `reply`.
    PostView* openWith(const FixtureServer::Reply& reply)
    {
        server.script(kListPath, reply);
        server.clearRequests();
        PostView* view = PostView::create();
        view->initWithLayer(nullptr);
        mailbox = open(view, 1014);
        mailbox->SetChangedCallback(owner, &PopupOwner::onChanged);
        EXPECT_TRUE(answered(kListPath));
        return mailbox;
    }

    Label* status() const { return dynamic_cast<Label*>(mailbox->getChildByTag(PostView::kStatusTag)); }
    PostViewCell* row(unsigned idx) const
    {
        return dynamic_cast<PostViewCell*>(mailbox->getTable()->cellAtIndex(idx));
    }

    static std::string list(const std::string& entries) { return R"({"PostList":[)" + entries + "]}"; }

    PostView* mailbox = nullptr;
};

TEST_F(MailboxTest, ListEntriesBecomeRowsWithTheirTexts)
{
    struct Case
    {
        bool korean;
        std::string entry;
        std::string sender, message;
        int id, type, count;
    };
    const std::string encoded = urlstring::urlEncode("Gift for you & 100% yours");
    const Case cases[] = {
        {true, R"({"sender":"GM","msg":"Hello","msgkr":"hi","id":3,"item_type":1,"item_count":10})", "GM",
         "Hello", 3, 1, 10},
        {true, R"({"sender":"GM","msg":"Hello","msgkr":"안녕","id":3})", "GM", "안녕", 3, 0, 0},
        {false, R"({"sender":"A%20B","msg":")" + encoded + R"(","msgkr":"선물"})", "A%20B",
         "Gift for you & 100% yours", 0, 0, 0},
        {false, R"({"msg":"bad %zz escape","id":"7","item_type":2})", "", "bad %zz escape", 0, 2, 0},
        {false, "{}", "", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        setLanguage(c.korean);
        openWith({200, list(c.entry)});
        ASSERT_EQ(mailbox->posts().size(), 1u) << c.entry;
        const _PostItem& post = mailbox->posts()[0];
        EXPECT_EQ(post.shownSender, c.sender) << c.entry;
        EXPECT_EQ(post.message, c.message) << c.entry;
        EXPECT_EQ(post.postId, c.id) << c.entry;
        EXPECT_EQ(post.itemType, c.type) << c.entry;
        EXPECT_EQ(post.itemCount, c.count) << c.entry;
        ASSERT_NE(row(0), nullptr);
        EXPECT_TRUE(showsText(row(0), c.message)) << c.entry;
        EXPECT_FALSE(status()->isVisible());
    }
}

TEST_F(MailboxTest, RowsShowTheItemIconAndCount)
{
    struct Case
    {
        int type, count;
        const char* icon;
        const char* label;
        bool button;
    };
    const Case cases[] = {
        {1, 1234567, "icon_postcoin2.png", "1,234,567G ", true},
        {1, 5000, "icon_postcoin2.png", "5,000G ", true},
        {2, 12000, "icon_ticket.png", "12,000", true},
        {3, 2, "icon_antibreak.png", "2", true},
        {4, 1, "icon_probup.png", "1", true},
        {5, 3, "icon_life.png", "3", true},
        {7, 4, "icon_empty.png", "4", true},
        {0, 50, "icon_empty.png", " ", false},
        {10, 50, "icon_empty.png", " ", false},
    };
    std::string entries;
    for (const Case& c : cases)
        entries += std::string(entries.empty() ? "" : ",") + R"({"id":1,"item_type":)" +
                   std::to_string(c.type) + R"(,"item_count":)" + std::to_string(c.count) + "}";
    openWith({200, list(entries)});
    mailbox->getTable()->setContentSize(Size(PostView::kRowWidth, PostView::kRowHeight * std::size(cases)));
    mailbox->getTable()->reloadData();
    for (unsigned i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_STREQ(PostViewCell::iconFor(c.type), c.icon);
        PostViewCell* cell = row(i);
        ASSERT_NE(cell, nullptr) << i;
        EXPECT_EQ(labelAt(cell, PostViewCell::kCountTag)->getString(), c.label) << c.type;
        auto* icon = dynamic_cast<Sprite*>(cell->getChildByTag(PostViewCell::kIconTag));
        ASSERT_NE(icon, nullptr) << i;
        EXPECT_EQ(icon->getSourceName(), c.icon) << c.type;
        Node* button =
            cell->getChildByTag(PostViewCell::kButtonMenuTag)->getChildByTag(PostViewCell::kReceiveTag);
        EXPECT_EQ(button->isVisible(), c.button) << c.type;
    }
}

// The operator console holds a letter's sender and message to the room of a row (the server's
// MailboxRoom.h, measured with the game's font, never narrower than the label measures): a row cuts
// its texts exactly beyond that room, so what the console accepts a player reads whole.
TEST_F(MailboxTest, ARowCutsItsTextsWhereTheConsolesRoomEnds)
{
    openWith({200, list(R"({"sender":"GM","msg":"Hello","id":1,"item_type":1,"item_count":10})")});
    PostViewCell* cell = row(0);
    ASSERT_NE(cell, nullptr);
    EXPECT_FLOAT_EQ(labelAt(cell, PostViewCell::kSenderTag)->getStyle().maxWidth, anvilserver::kSenderRoom);
    EXPECT_FLOAT_EQ(labelAt(cell, PostViewCell::kMessageTag)->getStyle().maxWidth, anvilserver::kMessageRoom);
    EXPECT_EQ(labelAt(cell, PostViewCell::kSenderTag)->getStyle().overflow, TextOverflow::Ellipsis);
}

TEST_F(MailboxTest, AnEmptyListSaysSoAndClearsTheUnreadFlag)
{
    setLanguage(true);
    user->m_bUnreadMessage = true;
    openWith({200, list("")});
    EXPECT_EQ(status()->getString(), "받은 메세지가 없습니다. ");
    EXPECT_TRUE(status()->isVisible());
    EXPECT_FALSE(user->m_bUnreadMessage);
    EXPECT_EQ(lastBody(kListPath), "useridx=42");
}

TEST_F(MailboxTest, AFailedListTakesTheOverlayDownAndKeepsWaiting)
{
    const FixtureServer::Reply replies[] = {{500, ""}, {200, "not json"}, {200, R"({"PostList":{}})"}};
    for (const FixtureServer::Reply& reply : replies) {
        user->m_bUnreadMessage = true;
        openWith(reply);
        EXPECT_FALSE(overlayShown()) << reply.body;
        EXPECT_EQ(status()->getString(), kWaiting) << reply.body;
        EXPECT_TRUE(mailbox->posts().empty());
        EXPECT_TRUE(user->m_bUnreadMessage) << reply.body;
        server.clearRequests();
    }
}

TEST_F(MailboxTest, ReceivingOneRemovesTheFirstMessageWithItsId)
{
    openWith({200, list(R"({"id":7,"msg":"first","item_type":1,"item_count":100},)"
                        R"({"id":7,"msg":"twin","item_type":1,"item_count":100},)"
                        R"({"id":8,"msg":"other","item_type":2,"item_count":1})")});
    server.script(kReceivePath, {200, R"({"result":100,"UserData":{"coin":900}})"});
    row(0)->ButtonCallback(nullptr);
    EXPECT_TRUE(overlayShown());
    ASSERT_TRUE(answered(kReceivePath));
    EXPECT_EQ(lastBody(kReceivePath), "useridx=42&postidx=7");
    EXPECT_FALSE(overlayShown());
    ASSERT_EQ(mailbox->posts().size(), 2u);
    EXPECT_EQ(mailbox->posts()[0].message, "twin");
    EXPECT_EQ(mailbox->posts()[1].message, "other");
    EXPECT_EQ(user->m_nCoin, 900);
    EXPECT_EQ(owner->changes, 1);
    EXPECT_TRUE(logged("m_pPostView - SendReadPostItemComplete"));
}

TEST_F(MailboxTest, ARefusedReceiveChangesNothingInTheList)
{
    openWith({200, list(R"({"id":7,"msg":"first","item_type":1,"item_count":100})")});
    for (const FixtureServer::Reply& reply :
         {FixtureServer::Reply{200, R"({"result":950})"}, FixtureServer::Reply{500, ""}}) {
        server.script(kReceivePath, reply);
        const size_t before = server.requestCount(kReceivePath);
        row(0)->ButtonCallback(nullptr);
        ASSERT_TRUE(answered(kReceivePath, before + 1));
        EXPECT_EQ(mailbox->posts().size(), 1u) << reply.body;
        EXPECT_FALSE(overlayShown());
    }
    EXPECT_EQ(owner->changes, 0);
}

TEST_F(MailboxTest, ReceivingTheLastOrAllEmptiesTheTable)
{
    struct Case
    {
        bool all;
        const char* body;
    };
    for (const Case& c : {Case{false, "useridx=42&postidx=5"}, Case{true, "useridx=42&postidx=all"}}) {
        user->m_bUnreadMessage = true;
        openWith(
            {200,
             list(c.all ? R"({"id":5,"item_type":1,"item_count":1},{"id":6,"item_type":1,"item_count":1})"
                        : R"({"id":5,"item_type":1,"item_count":1})")});
        server.script(kReceivePath, {200, R"({"result":100})"});
        server.clearRequests();
        if (c.all)
            mailbox->ButtonCallback(findButton(mailbox, PostView::kReceiveAllTag));
        else
            row(0)->ButtonCallback(nullptr);
        ASSERT_TRUE(answered(kReceivePath));
        EXPECT_EQ(lastBody(kReceivePath), c.body);
        EXPECT_TRUE(mailbox->posts().empty());
        EXPECT_EQ(row(0), nullptr);
        EXPECT_EQ(status()->getString(), kNoMessages);
        EXPECT_TRUE(status()->isVisible());
        EXPECT_FALSE(user->m_bUnreadMessage);
        EXPECT_EQ(owner->changes, 1);
    }
}

TEST_F(MailboxTest, AReplyAfterTheMailboxIsGoneTouchesNothing)
{
    openWith({200, list(R"({"id":5,"item_type":1,"item_count":300})")});
    server.script(kReceivePath, {200, R"({"result":100,"UserData":{"coin":1300}})", 300});
    RefPtr<PostViewCell> cell(row(0));
    cell->ButtonCallback(nullptr);
    EXPECT_TRUE(overlayShown());
    mailbox->keyBackClicked();
    EXPECT_EQ(owner->closes, 1);
    EXPECT_FALSE(overlayShown()) << "the overlay goes with the mailbox";
    mailbox = nullptr;
    stepFrame(); // the mailbox is released with the frame's pool
    ASSERT_TRUE(stepUntil([&] { return logged("onSendPostImageMessageComplete"); }));
    EXPECT_TRUE(logged("m_pPostView - is NULL"));
    EXPECT_EQ(user->m_nCoin, 1300) << "the record still learns what was received";
    EXPECT_FALSE(overlayShown());
}

TEST_F(MailboxTest, TheBackKeyMayShowAnInterstitialOutsideThePaidEdition)
{
    struct Case
    {
        int client;
        bool mayShow;
    };
    Native::m_bIsLoadedAds = true;
    for (const Case& c : {Case{10, false}, Case{0, true}}) {
        testhost::setInt("GetClientTarget", c.client);
        size_t shown = 0;
        for (int round = 0; round < 30; ++round) {
            openWith({200, list("")});
            testhost::takeCalls();
            mailbox->keyBackClicked();
            shown += countOf(testhost::takeCalls(), "ShowAdsFull");
            EXPECT_EQ(owner->closes, 1);
        }
        if (c.mayShow)
            EXPECT_GT(shown, 0u) << "with a 4-in-5 chance, 30 closes show some";
        else
            EXPECT_EQ(shown, 0u);
    }
    Native::m_bIsLoadedAds = false;
}

} // namespace
