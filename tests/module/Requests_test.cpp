// The loading overlay and the one way every screen sends a request and judges its reply.

#include "BaseLayer.h"
#include "ScreenTest.h"
#include "ServerRequest.h"
#include "UserData.h"

#include "engine/scene/Menu.h"

using namespace engine;

namespace {

// A screen with one button that sends "/probe.php" the way every screen does.
class ProbeScreen : public BaseLayer
{
public:
    // The reference from new goes to the autorelease pool, so the screen lives on only if somebody
    // attaches or retains it before the pool is drained.
    static ProbeScreen* create()
    {
        auto* screen = new ProbeScreen();
        screen->autorelease();
        return screen;
    }

    // Places the button where the tests tap, at (300, 300).
    void onEnter() override
    {
        BaseLayer::onEnter();
        auto* button = MenuItemSprite::create(Node::create(), nullptr, this, &ProbeScreen::ButtonCallback);
        button->setContentSize({100, 100});
        button->setPosition(300, 300);
        addChild(Menu::create(button), 10);
    }

    void ButtonCallback(Ref*)
    {
        // Counted before the pending check, so a test can tell a touch that never arrived from one
        // that arrived but sent nothing.
        ++taps;
        RequestProbe();
    }

    void RequestProbe()
    {
        // Refuses while a request is outstanding. Otherwise it marks the request as pending and
        // puts the overlay up, so each accepted call needs one EndServerRequest.
        if (!BeginServerRequest(m_bRequestPending))
            return;
        // forPlayer puts useridx and guestidx in front, and the fields added here follow in order.
        ServerRequest::post("/probe.php", "probe", RequestBody::forPlayer().add("slot", 3), this,
                            &ProbeScreen::OnProbeCompleted);
    }

    void OnProbeCompleted(HttpClient*, HttpResponse* response)
    {
        // Comes first and runs for failed transfers too, so no outcome leaves the overlay up or
        // blocks the next request.
        EndServerRequest(m_bRequestPending);
        // The list names the extra result codes this endpoint may send. With 930 in it that code
        // is Accepted, while 555 ends as UnknownResult.
        ServerReply reply = judgeReply(response, format, {930});
        status = reply.status;
        result = reply.result;
        // Accepted is wider than success: a 930 reply is Accepted, but its UserData must not be
        // applied.
        if (reply.isSuccess())
            reply.applyUserDocument();
        // Raised last, so a test waiting for this count finds the status and the record already up
        // to date.
        ++completions;
    }

    bool m_bRequestPending = false;
    ReplyFormat format = ReplyFormat::Encoded;
    ServerReply::Status status = ServerReply::Status::TransportFailed;
    int result = -1;
    int taps = 0;
    int completions = 0;
};

class Requests : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        screen = ProbeScreen::create();
        runWithRoot(screen, BaseLayer::kRootLayerTag);
        user = UserData::getInstance();
    }

    // The count is a running total per screen, so a test that sends several requests must pass the
    // old total plus one. A failed ASSERT leaves this helper but not the test that called it.
    void waitForCompletion(ProbeScreen* target, int completions = 1)
    {
        ASSERT_TRUE(stepUntil([&] { return target->completions >= completions; }))
            << "no completion within 5 s";
    }

    // Null while no overlay is up.
    Node* overlay() const { return screen->getChildByTag(BaseLayer::kLoadingTag); }

    ProbeScreen* screen = nullptr;
    UserData* user = nullptr;
};

TEST_F(Requests, NestedEnablesShowOneOverlayAndOneDisableRemovesIt)
{
    screen->DisableLoadingOnTop(); // nothing shown: nothing happens
    screen->EnableLoadingOnTop();
    screen->EnableLoadingOnTop();
    // Counts the children with the tag instead of looking one up, since a lookup would not reveal
    // a second overlay.
    int overlays = 0;
    for (Node* child : screen->getChildren())
        overlays += child->getTag() == BaseLayer::kLoadingTag;
    EXPECT_EQ(overlays, 1);
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(overlay()->getLocalZOrder(), BaseLayer::kLoadingZOrder);
    EXPECT_EQ(overlay()->getOpacity(), 100);
    EXPECT_EQ(overlay()->getColor(), Color3B::BLACK);
    // Enables are not counted, so one disable undoes both.
    screen->DisableLoadingOnTop();
    EXPECT_EQ(overlay(), nullptr);
}

TEST_F(Requests, TapsUnderTheOverlayHaveNoEffect)
{
    screen->EnableLoadingOnTop();
    stepFrame();
    tap(300, 300);
    EXPECT_EQ(screen->taps, 0);
    screen->DisableLoadingOnTop();
    // The screen posts to "/probe.php" and the request layer puts the service directory in front,
    // so the server is scripted with the full path.
    server.script("/ancrx_service/probe.php", {200, "{\"result\":100}"});
    tap(300, 300);
    EXPECT_EQ(screen->taps, 1);
    // Lets the request finish, so it is not still outstanding when the test ends.
    waitForCompletion(screen);
}

TEST_F(Requests, RequestCarriesTheCommonFieldsAndTwoTapsSendOne)
{
    user->m_nUserIdx = 42;
    user->m_strGuestId = "guest-7";
    // The 200 ms delay keeps the first request pending while the second tap and the direct call
    // are tried.
    server.script("/ancrx_service/probe.php", {200, "{\"result\":100}", 200});
    tap(300, 300);
    EXPECT_NE(overlay(), nullptr);
    tap(300, 300);          // under the overlay
    screen->RequestProbe(); // and directly, while pending
    waitForCompletion(screen);
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_FALSE(screen->m_bRequestPending);
    ASSERT_EQ(server.requestCount("/ancrx_service/probe.php"), 1u);
    EXPECT_EQ(server.requests()[0].body, "useridx=42&guestidx=guest-7&slot=3");
}

TEST_F(Requests, RepliesAreJudgedBeforeAnythingIsApplied)
{
    using Status = ServerReply::Status;
    const std::string document = "{\"result\":100,\"UserData\":{\"username\":\"Arthur\"}}";
    std::string encoded;
    // The unsigned type matters: a negative char would be widened to a large int and print more
    // than two digits. Each byte becomes three characters, so '{' turns into "%7B", and the fourth
    // place in the buffer holds the terminating zero.
    for (unsigned char c : document) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c); // upper-case escapes are accepted too
        encoded += hex;
    }
    // Valid as a start of JSON but nested 100000 levels deep, which the parser has to refuse
    // without exhausting the stack.
    std::string deep(100000, '[');
    // 10 << 20 is 10485760 filler bytes. The result and the document are correct, so the size
    // alone makes this reply fail.
    std::string big = "{\"result\":100,\"UserData\":{\"username\":\"Arthur\"},\"pad\":\"" +
                      std::string(10 << 20, 'x') + "\"}";
    // One reply, the way it is read, and the verdict expected. `applied` tells whether the user
    // name from the document should reach the record.
    struct Case
    {
        const char* name;
        FixtureServer::Reply reply;
        ReplyFormat format;
        Status status;
        bool applied;
    };
    // The statuses mark how far a reply got. TransportFailed means there was no usable body,
    // Malformed that it did not decode or parse, NoResult that there was no integer result, and
    // UnknownResult that the code is not one this endpoint accepts. Only an Accepted reply with
    // code 100 and a UserData object changes the name.
    const Case cases[] = {
        {"percent-encoded document", {200, encoded}, ReplyFormat::Encoded, Status::Accepted, true},
        {"plain JSON without escapes decodes to itself",
         {200, document},
         ReplyFormat::Encoded,
         Status::Accepted,
         true},
        {"plain-JSON endpoint", {200, document}, ReplyFormat::PlainJson, Status::Accepted, true},
        {"result without a document",
         {200, "{\"result\":100}"},
         ReplyFormat::Encoded,
         Status::Accepted,
         false},
        {"endpoint code",
         {200, "{\"result\":930,\"UserData\":{\"username\":\"Arthur\"}}"},
         ReplyFormat::Encoded,
         Status::Accepted,
         false},
        {"result as a string",
         {200, "{\"result\":\"100\",\"UserData\":{\"username\":\"Arthur\"}}"},
         ReplyFormat::Encoded,
         Status::NoResult,
         false},
        {"result missing",
         {200, "{\"UserData\":{\"username\":\"Arthur\"}}"},
         ReplyFormat::Encoded,
         Status::NoResult,
         false},
        {"unknown code",
         {200, "{\"result\":555,\"UserData\":{\"username\":\"Arthur\"}}"},
         ReplyFormat::Encoded,
         Status::UnknownResult,
         false},
        {"malformed escape", {200, "%7B%zz%7D"}, ReplyFormat::Encoded, Status::Malformed, false},
        {"not JSON", {200, "<html>busy</html>"}, ReplyFormat::Encoded, Status::Malformed, false},
        {"trailing garbage", {200, document + "xyz"}, ReplyFormat::Encoded, Status::Malformed, false},
        {"broken UTF-8 in a string is replaced",
         {200, "{\"result\":100,\"UserData\":{\"username\":\"Arthur\",\"notice\":\"\xff\xfe\"}}"},
         ReplyFormat::PlainJson,
         Status::Accepted,
         true},
        {"broken UTF-8 outside a string",
         {200, "{\"result\":100,\xff\"UserData\":{\"username\":\"Arthur\"}}"},
         ReplyFormat::PlainJson,
         Status::Malformed,
         false},
        {"deeply nested", {200, deep}, ReplyFormat::Encoded, Status::Malformed, false},
        {"10 MB, cut off as it arrives", {200, big}, ReplyFormat::PlainJson, Status::TransportFailed, false},
        {"empty body", {200, ""}, ReplyFormat::Encoded, Status::TransportFailed, false},
        {"HTTP 500", {500, document}, ReplyFormat::Encoded, Status::TransportFailed, false},
        {"dropped connection",
         {200, document, 0, true},
         ReplyFormat::Encoded,
         Status::TransportFailed,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back in each round, so a name applied by an earlier case cannot hide a missing or
        // unwanted change.
        user->m_strUserName = "before";
        server.script("/ancrx_service/probe.php", c.reply);
        screen->format = c.format;
        int done = screen->completions;
        screen->RequestProbe();
        waitForCompletion(screen, done + 1);
        // Compared as ints so that a failure prints readable numbers.
        EXPECT_EQ(static_cast<int>(screen->status), static_cast<int>(c.status));
        EXPECT_EQ(user->m_strUserName, c.applied ? "Arthur" : "before");
        EXPECT_EQ(overlay(), nullptr);
        EXPECT_FALSE(screen->m_bRequestPending);
    }
}

TEST_F(Requests, RefusedConnectionEndsInTheFailurePath)
{
    int port = 0;
    {
        // The server lives just long enough to be given a port. Once the block ends nobody listens
        // there, and the connection is refused.
        FixtureServer gone;
        port = gone.port();
    }
    GameSettings::getInstance().gameServer = "127.0.0.1:" + std::to_string(port);
    screen->RequestProbe();
    waitForCompletion(screen);
    EXPECT_EQ(screen->status, ServerReply::Status::TransportFailed);
    EXPECT_EQ(overlay(), nullptr);
}

TEST_F(Requests, ScreenRemovedWhileWaitingLivesUntilItsCompletionRan)
{
    // The delay keeps the request outstanding while the popup is taken off the screen.
    server.script("/ancrx_service/probe.php", {200, "{\"result\":100}", 300});
    // Holds a reference of the test's own, so the popup can still be inspected after it has left
    // the tree.
    RefPtr<ProbeScreen> popup = ProbeScreen::create();
    screen->addChild(popup.get(), 5);
    popup->RequestProbe();
    screen->removeChild(popup.get(), true);
    stepFrame();                               // the autorelease pool lets go
    EXPECT_EQ(popup->getReferenceCount(), 2u); // this test and the outstanding request
    // The completion is a member function of the popup, so the request has to keep the popup alive
    // until it has run.
    waitForCompletion(popup.get());
    EXPECT_EQ(popup->status, ServerReply::Status::Accepted);
    stepFrame();
    EXPECT_EQ(popup->getReferenceCount(), 1u); // the request let go once its completion ran
}

} // namespace
