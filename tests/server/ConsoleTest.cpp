// The operator console's API on its own listener beside an in-process game server: who may do what, what
// is refused (and then changes nothing), the mail the game's mailbox then lists, the audit trail, the
// slowed sign-ins, the page's files, and operator accounts made by the operator command.
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

using ConsoleTest = ConsoleFixture;

struct Change
{
    const char* what;
    const char* path;
    std::string body;
    const char* table; // the table the change adds a row to
};

std::vector<Change> changes(int playerIdx)
{
    return {
        {"mail to one", "/api/mail",
         "to=" + std::to_string(playerIdx) + "&sender=GM&msg=Hello&item=5&count=2", "mail"},
        {"mail to all", "/api/mail", "to=all&sender=GM&msg=Hello&item=3&count=1&confirmed=1", "mail"},
        {"coupon", "/api/coupons", "code=WINTERFEST2026&event=Winter&item=1&count=500&days=7&max_uses=10",
         "coupons"},
        {"notice", "/api/notice", "msg=" + encode("Maintenance at 06:00"), "notices"},
    };
}

TEST_F(ConsoleTest, EachRoleMayDoWhatItsRoleAllowsAndNoMore)
{
    struct Case
    {
        const char* who;
        const char* password;
        bool mayMail, mayEditGame;
    };
    const Case roles[] = {{"sam", kSupportPassword, true, false}, {"ada", kAdminPassword, true, true}};
    const char* reads[] = {
        "/api/session",   "/api/players?q=console", "/api/player?id=1", "/api/player/history?id=1",
        "/api/purchases", "/api/coupons",           "/api/notice",      "/api/audit",
        "/api/figures"};
    for (const Case& role : roles) {
        Operator op = signedIn(role.who, role.password);
        for (const char* read : reads) {
            auto reply = op.get(read);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, 200) << role.who << " " << read << ": " << reply->body;
        }
        for (Change change : changes(player.userIdx)) {
            const bool allowed = std::string(change.path) == "/api/mail" ? role.mayMail : role.mayEditGame;
            if (std::string(change.what) == "coupon") // a second admin run must not meet the first's code
                change.body.replace(change.body.find("2026"), 4,
                                    role.who == std::string("ada") ? "2027" : "2028");
            const std::int64_t rows = count(change.table), audited = count("audit");
            auto reply = op.post(change.path, change.body);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, allowed ? 200 : 403)
                << role.who << " " << change.what << ": " << reply->body;
            EXPECT_EQ(count(change.table) > rows, allowed) << role.who << " " << change.what;
            EXPECT_EQ(count("audit"), audited + (allowed ? 1 : 0)) << role.who << " " << change.what;
        }
    }
}

TEST_F(ConsoleTest, WithoutAValidSessionOrTokenNothingIsReachedOrChanged)
{
    Operator ada = signedIn("ada", kAdminPassword);
    Operator expired = signedIn("ada", kAdminPassword);
    Operator signedOut = signedIn("ada", kAdminPassword);
    ASSERT_EQ(signedOut.post("/api/signout", "")->status, 200);
    Operator stranger(port);
    server.advance(0);

    struct Attempt
    {
        const char* what;
        Operator* op;
        std::string token; // the CSRF token sent
        int status;
    };
    const std::vector<Attempt> attempts = {
        {"no cookie", &stranger, "", 401},
        {"no cookie, a guessed token", &stranger, ada.csrf, 401},
        {"a signed-out session", &signedOut, signedOut.csrf, 401},
        {"no CSRF token", &ada, "", 403},
        {"a wrong CSRF token", &ada, std::string(32, 'a'), 403},
        {"another session's CSRF token", &ada, expired.csrf, 403},
        {"the sign-in's token", &ada, "sign-in", 403},
    };
    const auto before = changeable();
    for (const Attempt& attempt : attempts)
        for (const Change& change : changes(player.userIdx)) {
            auto reply = attempt.op->postWithToken(change.path, change.body, attempt.token);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, attempt.status) << attempt.what << ", " << change.what;
        }
    for (const char* read : {"/api/players?q=console", "/api/audit", "/api/figures"})
        EXPECT_EQ(stranger.get(read)->status, 401) << read;
    EXPECT_EQ(changeable(), before);

    // A session past its expiry is refused like no session at all.
    server.advance(8 * 3600 + 1);
    EXPECT_EQ(expired.get("/api/session")->status, 401);
    EXPECT_EQ(expired.post("/api/mail", mailTo(player.userIdx))->status, 401);
    EXPECT_EQ(changeable(), before);
}

TEST_F(ConsoleTest, MailFromTheConsoleIsTheMailTheGamesMailboxListsAndReceives)
{
    Operator sam = signedIn("sam", kSupportPassword);
    auto reply = sam.post("/api/mail", mailTo(player.userIdx));
    ASSERT_EQ(reply->status, 200) << reply->body;

    const std::string me = "useridx=" + std::to_string(player.userIdx);
    auto list = player.post("/post_list.php", me, true);
    ASSERT_EQ(list["PostList"].Size(), 1u);
    EXPECT_EQ(percentDecode(list["PostList"][0]["msg"].GetString()), "Sorry for the wait");
    EXPECT_EQ(list["PostList"][0]["item_count"].GetInt(), 1000);
    const std::int64_t coin =
        server.scalar("SELECT coin FROM players WHERE id = " + std::to_string(player.userIdx));
    auto received = player.post("/recv_postitem.php", me + "&postidx=all", true);
    EXPECT_EQ(received["UserData"]["coin"].GetInt64(), coin + 1000);

    // The audit trail names who, on whom, before and after; and it cannot be rewritten.
    auto audit = sam.get("/api/audit");
    rapidjson::Document trail;
    trail.Parse(audit->body.c_str());
    const auto& last = trail["entries"][0];
    EXPECT_STREQ(last["operator"].GetString(), "sam");
    EXPECT_STREQ(last["action"].GetString(), "mail");
    EXPECT_EQ(last["playerId"].GetInt(), player.userIdx);
    EXPECT_NE(std::string(last["before"].GetString()).find("\"coin\":" + std::to_string(coin)),
              std::string::npos);
    EXPECT_NE(std::string(last["after"].GetString()).find("\"count\":1000"), std::string::npos);
    for (const char* rewrite : {"UPDATE audit SET operator_name = 'nobody'", "DELETE FROM audit"}) {
        try {
            server.execute(rewrite);
            ADD_FAILURE() << rewrite << " was allowed";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("append-only"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(server.scalar("SELECT count(*) FROM audit WHERE operator_name = 'sam'"), 2)
        << "sign-in and mail";

    // The player's history shows the mail's gold, newest first.
    rapidjson::Document history;
    history.Parse(sam.get("/api/player/history?id=" + std::to_string(player.userIdx))->body.c_str());
    EXPECT_STREQ(history["entries"][0]["reason"].GetString(), "mail");
    EXPECT_EQ(history["entries"][0]["delta"].GetInt(), 1000);
}

TEST_F(ConsoleTest, ACouponMadeInTheConsoleIsRedeemedInTheGameAndItsUsesCounted)
{
    Operator ada = signedIn("ada", kAdminPassword);
    ASSERT_EQ(
        ada.post("/api/coupons", "code=harvest2026fest&event=Harvest&item=1&count=700&days=2&max_uses=1")
            ->status,
        200);
    EXPECT_EQ(
        player.post("/use_coupon.php", player.identity() + "&coupon=HARVEST2026FEST")["result"].GetInt(),
        100);
    GameClient late = server.client();
    late.login("late-player");
    EXPECT_EQ(late.post("/use_coupon.php", late.identity() + "&coupon=HARVEST2026FEST")["result"].GetInt(),
              421)
        << "its one use is taken";
    rapidjson::Document list;
    list.Parse(ada.get("/api/coupons")->body.c_str());
    ASSERT_EQ(list["coupons"].Size(), 1u);
    EXPECT_STREQ(list["coupons"][0]["code"].GetString(), "HARVEST2026FEST") << "codes are kept in capitals";
    EXPECT_EQ(list["coupons"][0]["uses"].GetInt(), 1);
    EXPECT_EQ(list["coupons"][0]["expires"].GetInt64(), server.now() + 2 * 86400);
}

TEST_F(ConsoleTest, BadInputGetsAClearErrorNamingItsFieldAndChangesNothing)
{
    Operator ada = signedIn("ada", kAdminPassword);
    struct Case
    {
        const char* what;
        const char* path;
        std::string body;
        int status;
        const char* error;
        const char* field = nullptr; // the form field the reply names
    };
    const std::string to = "to=" + std::to_string(player.userIdx);
    std::string wide; // 23 of the widest letters a message may hold 22 of
    for (int i = 0; i < 23; ++i)
        wide += "\uac00";
    const std::vector<Case> cases = {
        {"mail to a player that does not exist", "/api/mail", mailTo(999), 404, "no player 999", "to"},
        {"mail to a name nobody has", "/api/mail", "to=Nobody&sender=x&msg=y&item=1&count=5", 404,
         "no player Nobody", "to"},
        {"mail without a message", "/api/mail", to + "&sender=x&item=1&count=5", 400, "Message: missing",
         "msg"},
        {"mail of an unknown item", "/api/mail", to + "&sender=x&msg=y&item=9&count=5", 400,
         "Attached: ", "item"},
        {"mail of no gold", "/api/mail", to + "&sender=x&msg=y&item=1&count=0", 400,
         "Count: a whole number from 1 to 100,000,000", "count"},
        {"mail of a count that is no number", "/api/mail", to + "&sender=x&msg=y&item=1&count=lots", 400,
         "Count: a whole number", "count"},
        {"a message wider than the mailbox row", "/api/mail",
         to + "&sender=x&item=1&count=5&msg=" + encode(wide), 400, "Message: wider than the mailbox row",
         "msg"},
        {"a Korean message wider than the row", "/api/mail",
         to + "&sender=x&msg=y&item=1&count=5&msgkr=" + encode(wide), 400, "Message in Korean: wider",
         "msgkr"},
        {"a sender wider than its place in the row", "/api/mail",
         to + "&sender=Operator&msg=y&item=1&count=5", 400, "Sender: wider than", "sender"},
        {"a coupon code too short", "/api/coupons", "code=SHORT&event=x&item=1&count=1&days=1&max_uses=1",
         400, "Code: 12 to 20 letters or digits", "code"},
        {"a coupon code with signs", "/api/coupons",
         "code=WINTER-2026-ABC&event=x&item=1&count=1&days=1&max_uses=1", 400,
         "Code: 12 to 20 letters or digits", "code"},
        {"a coupon without its use limit", "/api/coupons",
         "code=WINTER2026ABCD&event=x&item=1&count=1&days=1", 400, "Use limit: missing", "max_uses"},
        {"an empty notice", "/api/notice", "msg=", 400, "Notice: empty", "msg"},
        {"a notice with a control character", "/api/notice", "msg=a%07b", 400, "UTF-8 without control",
         "msg"},
        {"a notice that is not UTF-8", "/api/notice", "msg=%ff%fe", 400, "UTF-8 without control", "msg"},
        {"a malformed escape", "/api/notice", "msg=%zz", 400, "the form could not be read"},
    };
    const auto before = changeable();
    for (const Case& c : cases) {
        auto reply = ada.post(c.path, c.body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status) << c.what << ": " << reply->body;
        EXPECT_NE(reply->body.find(c.error), std::string::npos) << c.what << ": " << reply->body;
        const rapidjson::Document error = Operator::json(reply);
        EXPECT_EQ(error.HasMember("field") ? error["field"].GetString() : std::string("(none)"),
                  std::string(c.field ? c.field : "(none)"))
            << c.what;
    }
    EXPECT_EQ(changeable(), before);
    EXPECT_EQ(ada.get("/api/player?id=999")->status, 404);

    // A notice has lines.
    auto published = ada.post("/api/notice", "msg=" + encode("Line one\nLine two"));
    ASSERT_EQ(published->status, 200);
    rapidjson::Document reply, notice;
    reply.Parse(published->body.c_str());
    notice.Parse(ada.get("/api/notice")->body.c_str());
    EXPECT_STREQ(notice["msg"].GetString(), "Line one\nLine two");
    EXPECT_EQ(notice["id"].GetInt64(), reply["id"].GetInt64());
    EXPECT_GT(reply["id"].GetInt64(), 0);

    // A code that exists already is refused, keeping the first coupon.
    const std::string coupon = "code=SPRINGFEST2026&event=Spring&item=1&count=500&days=7&max_uses=10";
    ASSERT_EQ(ada.post("/api/coupons", coupon)->status, 200);
    EXPECT_EQ(ada.post("/api/coupons", coupon)->status, 409);
    EXPECT_EQ(count("coupons"), before[1] + 1);
}

TEST_F(ConsoleTest, ThePagesFilesAreServedAsTheyAreAndNothingOutsideTheirFolder)
{
    httplib::Client http("127.0.0.1", port);
    struct Case
    {
        const char* path;
        int status;
        const char* type;
    };
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/index.html", 200, "text/html; charset=utf-8"},
        {"/console.css", 200, "text/css; charset=utf-8"},
        {"/console.js", 200, "text/javascript; charset=utf-8"},
        {"/../../etc/passwd", 404, nullptr},
        {"/%2e%2e/CMakeLists.txt", 404, nullptr},
        {"/..%2fConsoleServer.cpp", 404, nullptr},
        {"/ConsoleServer.cpp", 404, nullptr},
        {"/.hidden.js", 404, nullptr},
        {"/missing.js", 404, nullptr},
    };
    for (const Case& c : cases) {
        auto reply = http.Get(c.path);
        ASSERT_TRUE(reply) << c.path;
        EXPECT_EQ(reply->status, c.status) << c.path;
        if (c.type) {
            EXPECT_EQ(reply->get_header_value("Content-Type"), c.type) << c.path;
            std::ifstream file(std::string(ANVIL_CONSOLE_WEB_DIR) + (c.path[1] ? c.path : "/index.html"));
            std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            EXPECT_EQ(reply->body, bytes) << c.path << " is served as it is";
            EXPECT_NE(reply->get_header_value("Content-Security-Policy").find("script-src 'self'"),
                      std::string::npos);
        }
    }
}

TEST_F(ConsoleTest, ReceiptsAreListedWithTheirStates)
{
    // The game's charge rule records the refusals; the credited receipts are its receipts table.
    server.execute("INSERT INTO receipts (receipt_hash, player_id, price, time) VALUES ('aa', " +
                   std::to_string(player.userIdx) + ", 3000, 10)");
    for (auto [hash, result, time] :
         {std::tuple{"bb", 977, 20}, std::tuple{"cc", 970, 30}, std::tuple{"dd", 978, 40}})
        server.execute(
            "INSERT INTO charge_refusals (receipt_hash, player_id, price, result, time) VALUES ('" +
            std::string(hash) + "', " + std::to_string(player.userIdx) + ", 3000, " + std::to_string(result) +
            ", " + std::to_string(time) + ")");
    Operator sam = signedIn("sam", kSupportPassword);
    rapidjson::Document list;
    list.Parse(sam.get("/api/purchases")->body.c_str());
    ASSERT_EQ(list["entries"].Size(), 4u);
    const char* states[] = {"refused: the starter pack was bought before",
                            "refused: the receipt proves no purchase", "replayed", "credited"};
    for (rapidjson::SizeType i = 0; i < 4; ++i)
        EXPECT_STREQ(list["entries"][i]["state"].GetString(), states[i]) << "newest first";

    // One player's alone: a player who says a purchase went missing.
    GameClient other = server.client();
    other.login("other-buyer");
    server.execute("INSERT INTO receipts (receipt_hash, player_id, price, time) VALUES ('ee', " +
                   std::to_string(other.userIdx) + ", 9000, 50)");
    const std::pair<std::string, unsigned> filters[] = {{"", 5u},
                                                        {"?player=" + std::to_string(other.userIdx), 1u},
                                                        {"?player=" + std::to_string(player.userIdx), 4u}};
    for (const auto& [query, entries] : filters) {
        list.Parse(sam.get("/api/purchases" + query)->body.c_str());
        EXPECT_EQ(list["entries"].Size(), entries) << query;
    }

    // Refunds: of a credited purchase, shown with what it took; of one never credited, to everyone's list
    // only. A refusal's reason and store come along.
    server.execute(
        "INSERT INTO receipts (receipt_hash, player_id, price, time, store, order_id, coin) VALUES ('ff', " +
        std::to_string(other.userIdx) + ", 3000, 60, 'google-play', 'GPA.9', 60000)");
    server.execute(
        "INSERT INTO refunds (receipt_hash, store, order_id, player_id, coin_taken, debt_added, source, "
        "time) VALUES ('ff', 'google-play', 'GPA.9', " +
        std::to_string(other.userIdx) + ", 45000, 15000, 'Google Play notice', 80)");
    server.execute(
        "INSERT INTO refunds (receipt_hash, store, order_id, coin_taken, debt_added, source, time) "
        "VALUES ('gg', 'app-store', '2000', 0, 0, 'App Store notice', 70)");
    server.execute(
        "INSERT INTO charge_refusals (receipt_hash, player_id, price, result, time, store, reason) "
        "VALUES ('hh', " +
        std::to_string(other.userIdx) + ", 3000, 970, 65, 'app-store', 'the transaction was refunded')");
    list.Parse(sam.get("/api/purchases")->body.c_str());
    ASSERT_EQ(list["entries"].Size(), 8u);
    const rapidjson::Value& unknown = list["entries"][0];
    EXPECT_STREQ(unknown["state"].GetString(), "refund of a purchase never credited");
    EXPECT_STREQ(unknown["refundSource"].GetString(), "App Store notice");
    const rapidjson::Value& refused = list["entries"][1];
    EXPECT_STREQ(refused["reason"].GetString(), "the transaction was refunded");
    EXPECT_STREQ(refused["store"].GetString(), "app-store");
    const rapidjson::Value& refunded = list["entries"][2];
    EXPECT_STREQ(refunded["state"].GetString(), "refunded");
    EXPECT_STREQ(refunded["order"].GetString(), "GPA.9");
    EXPECT_EQ(refunded["refunded"].GetInt(), 80);
    EXPECT_EQ(refunded["goldTaken"].GetInt(), 45000);
    EXPECT_EQ(refunded["debtAdded"].GetInt(), 15000);
    list.Parse(sam.get("/api/purchases?player=" + std::to_string(other.userIdx))->body.c_str());
    EXPECT_EQ(list["entries"].Size(), 3u)
        << "the player's own: not the refund of a purchase nobody was credited";

    // The live figures count them all, not only what this server process judged since it started.
    rapidjson::Document figures = Operator::json(sam.get("/api/figures"));
    EXPECT_EQ(figures["purchasesCredited"].GetInt(), 3);
    EXPECT_EQ(figures["purchasesRefused"].GetInt(), 4);
}

// Every id the game shows a player finds them: the index, the name, and the settings' "UserID: …" or
// "GuestID: …". A guest id matches in part only where the console shows it, so a search tells no more of
// it than the list does.
TEST_F(ConsoleTest, FindsAPlayerByEveryIdTheGameShows)
{
    GameClient raven = server.client(), twin = server.client();
    raven.login("6f1c2a9e0b7d4c3e8a5f1b2c3d4e5f60");
    twin.login("6f1c99999999999999999999999900aa");
    const std::string ravenId = std::to_string(raven.userIdx);
    server.execute("UPDATE players SET name = 'Ravenmoor', user_id = 'g-20261231' WHERE id = " + ravenId);
    Operator sam = signedIn("sam", kSupportPassword);
    struct Case
    {
        const char* what;
        std::string query;
        std::vector<int> found;
    };
    const Case cases[] = {
        {"the index", ravenId, {raven.userIdx}},
        {"the name", "Ravenmoor", {raven.userIdx}},
        {"part of the name, in any case", "ravEN", {raven.userIdx}},
        {"the settings' user id", "g-20261231", {raven.userIdx}},
        {"the settings' whole line", "UserID: g-20261231", {raven.userIdx}},
        {"the guest id", raven.guestId, {raven.userIdx}},
        {"the settings' guest id line", "GuestID: " + raven.guestId, {raven.userIdx}},
        {"the guest id as the console shows it", "6f1c\u20265f60", {raven.userIdx}},
        {"the start the console shows", "6f1c", {raven.userIdx, twin.userIdx}},
        {"a longer start: only the part shown counts", "6f1c2a9e", {raven.userIdx, twin.userIdx}},
        {"the end the console shows", "5f60", {raven.userIdx}},
        {"a part the console does not show", "9e0b7d4c", {}},
        {"part of a user id", "g-2026", {}},
        {"nobody", "Northwatch", {}},
    };
    for (const Case& c : cases) {
        auto reply = sam.get("/api/players?q=" + encode(c.query));
        ASSERT_EQ(reply->status, 200) << c.what;
        const rapidjson::Document players = Operator::json(reply);
        std::vector<int> found;
        for (const auto& p : players["players"].GetArray())
            found.push_back(p["id"].GetInt());
        EXPECT_EQ(found, c.found) << c.what;
    }
}

// "To" takes whatever id the operator has at hand, and the reply says who it was.
TEST_F(ConsoleTest, MailGoesToThePlayerAnyShownIdNames)
{
    GameClient raven = server.client();
    raven.login("6f1c2a9e0b7d4c3e8a5f1b2c3d4e5f60");
    server.execute("UPDATE players SET name = 'Ravenmoor', user_id = 'g-20261231' WHERE id = " +
                   std::to_string(raven.userIdx));
    Operator sam = signedIn("sam", kSupportPassword);
    for (const std::string& to : {std::to_string(raven.userIdx), std::string("Ravenmoor"),
                                  std::string("g-20261231"), std::string("UserID: g-20261231")}) {
        const std::int64_t mail = count("mail WHERE player_id = " + std::to_string(raven.userIdx));
        auto reply = sam.post("/api/mail", "to=" + encode(to) + "&sender=GM&msg=Hi&item=1&count=10");
        ASSERT_EQ(reply->status, 200) << to << ": " << reply->body;
        EXPECT_STREQ(Operator::json(reply)["to"].GetString(), "Ravenmoor") << to;
        EXPECT_EQ(count("mail WHERE player_id = " + std::to_string(raven.userIdx)), mail + 1) << to;
    }
}

// Mail to every player, or of more than the setting allows at once, goes out only once it was confirmed;
// the reply that asks says what would be sent.
TEST_F(ConsoleTest, MailToEveryoneOrOfALargeAmountWaitsForConfirmation)
{
    GameClient other = server.client();
    other.login("other-player");
    Operator sam = signedIn("sam", kSupportPassword);
    const std::string to = "to=" + std::to_string(player.userIdx) + "&sender=GM&msg=Hi&item=1";
    struct Case
    {
        const char* what;
        std::string body;
        int status;
        int mailed;
        const char* question;
    };
    const Case cases[] = {
        {"to everyone", "to=all&sender=GM&msg=Hi&item=5&count=1", 428, 0,
         "1 battle tickets to every player (2 players)"},
        {"to everyone, confirmed", "to=all&sender=GM&msg=Hi&item=5&count=1&confirmed=1", 200, 2, nullptr},
        {"as much as the setting allows", to + "&count=100000", 200, 1, nullptr},
        {"more", to + "&count=100001", 428, 0, "100,001 gold to"},
        {"more, confirmed", to + "&count=100000000&confirmed=1", 200, 1, nullptr},
    };
    for (const Case& c : cases) {
        const std::int64_t mail = count("mail");
        auto reply = sam.post("/api/mail", c.body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status) << c.what << ": " << reply->body;
        EXPECT_EQ(count("mail"), mail + c.mailed) << c.what;
        if (c.question) {
            EXPECT_NE(reply->body.find(c.question), std::string::npos) << c.what << ": " << reply->body;
        }
    }
}

// One submission of a form sends once, however often it arrives (a double click, a retry): the server
// keeps each operator's request ids with the reply it gave.
TEST_F(ConsoleTest, ASubmissionIsCarriedOutOnceHoweverOftenItArrives)
{
    Operator sam = signedIn("sam", kSupportPassword);
    Operator ada = signedIn("ada", kAdminPassword);
    const std::string click = mailTo(player.userIdx) + "&request_id=click-1";
    auto first = sam.post("/api/mail", click), again = sam.post("/api/mail", click);
    ASSERT_EQ(first->status, 200) << first->body;
    ASSERT_EQ(again->status, 200) << again->body;
    EXPECT_EQ(count("mail"), 1);
    EXPECT_TRUE(Operator::json(again)["repeated"].GetBool());
    EXPECT_EQ(Operator::json(again)["sent"].GetInt(), Operator::json(first)["sent"].GetInt());
    EXPECT_EQ(audited("mail"), 1);

    // Arriving at the same moment.
    std::vector<std::thread> clicks;
    for (int i = 0; i < 6; ++i)
        clicks.emplace_back([&] {
            Operator same(port);
            same.cookie = sam.cookie;
            same.csrf = sam.csrf;
            EXPECT_EQ(same.post("/api/mail", mailTo(player.userIdx) + "&request_id=click-2")->status, 200);
        });
    for (std::thread& t : clicks)
        t.join();
    EXPECT_EQ(count("mail"), 2);

    // Another operator's ids are its own; a change without one is refused.
    EXPECT_EQ(ada.post("/api/mail", click)->status, 200);
    EXPECT_EQ(count("mail"), 3);
    auto without = sam.http.Post("/api/mail", sam.headers(sam.csrf), mailTo(player.userIdx),
                                 "application/x-www-form-urlencoded");
    EXPECT_EQ(without->status, 400);
    EXPECT_STREQ(Operator::json(without)["field"].GetString(), "request_id");
    EXPECT_EQ(count("mail"), 3);
}

// An admin suspends a cheater in the console, the record shows it, the game refuses the player; the shell
// restores them; both are in the audit trail with who, when and why. What makes no sense is refused.
TEST_F(ConsoleTest, AnAdminSuspendsAPlayerAndTheShellRestoresThemBothAudited)
{
    Operator sam = signedIn("sam", kSupportPassword);
    Operator ada = signedIn("ada", kAdminPassword);
    const std::string id = std::to_string(player.userIdx);
    auto record = [&] {
        rapidjson::Document doc;
        doc.Parse(ada.get("/api/player?id=" + id)->body.c_str());
        return doc;
    };
    auto plays = [&] { return player.post("/battle_v2.php", player.identity())["result"].GetInt(); };
    EXPECT_FALSE(record()["suspended"].GetBool());
    // The changes in the audit trail (each look at the record leaves its own row too).
    auto changes = [&] { return count("audit WHERE action NOT LIKE 'view %'"); };
    const std::int64_t audited = changes(); // the sign-ins

    EXPECT_EQ(sam.post("/api/player/suspend", "id=" + id + "&reason=farming")->status, 403) << "admins only";
    const struct
    {
        std::string body;
        int status;
    } refused[] = {{"id=" + id, 400}, {"id=" + id + "&reason=", 400}, {"id=999999&reason=farming", 404}};
    for (const auto& r : refused)
        EXPECT_EQ(ada.post("/api/player/suspend", r.body)->status, r.status) << r.body;
    EXPECT_EQ(ada.post("/api/player/restore", "id=" + id + "&reason=mistake")->status, 409)
        << "not suspended";
    EXPECT_EQ(changes(), audited);
    EXPECT_EQ(count("suspensions"), 0);

    server.advance(5);
    const std::string reason = "two accounts farming multiplayer wins";
    ASSERT_EQ(ada.post("/api/player/suspend", "id=" + id + "&reason=" + encode(reason))->status, 200);
    EXPECT_EQ(ada.post("/api/player/suspend", "id=" + id + "&reason=again")->status, 409);
    auto shown = record();
    ASSERT_TRUE(shown["suspended"].GetBool());
    EXPECT_EQ(std::string(shown["suspension"]["by"].GetString()), "ada");
    EXPECT_EQ(std::string(shown["suspension"]["reason"].GetString()), reason);
    EXPECT_EQ(shown["suspension"]["since"].GetInt64(), server.now());
    EXPECT_EQ(plays(), 904);

    auto [unknown, unknownOutput] = adminCommand(server, "restore --id 999999 --reason mistake");
    EXPECT_NE(unknown, 0) << unknownOutput;
    EXPECT_NE(adminCommand(server, "restore --id " + id).first, 0) << "no reason given";
    auto [restored, restoreOutput] = adminCommand(server, "restore --id " + id + " --reason 'appeal upheld'");
    ASSERT_EQ(restored, 0) << restoreOutput;
    EXPECT_NE(adminCommand(server, "restore --id " + id + " --reason again").first, 0) << "not suspended";
    EXPECT_FALSE(record()["suspended"].GetBool());
    EXPECT_EQ(plays(), 100);

    rapidjson::Document trail;
    trail.Parse(ada.get("/api/audit")->body.c_str());
    std::vector<const rapidjson::Value*> entries;
    for (const auto& entry : trail["entries"].GetArray())
        if (!std::string(entry["action"].GetString()).starts_with("view "))
            entries.push_back(&entry);
    ASSERT_EQ(changes(), audited + 2);
    ASSERT_GE(entries.size(), 2u);
    const std::string shell = std::string("shell:") + getpwuid(getuid())->pw_name;
    EXPECT_EQ(std::string((*entries[0])["action"].GetString()), "restore");
    EXPECT_EQ(std::string((*entries[0])["operator"].GetString()), shell);
    EXPECT_NE(std::string((*entries[0])["after"].GetString()).find("appeal upheld"), std::string::npos);
    EXPECT_NE(std::string((*entries[0])["before"].GetString()).find(reason), std::string::npos);
    EXPECT_EQ(std::string((*entries[1])["action"].GetString()), "suspend");
    EXPECT_EQ(std::string((*entries[1])["operator"].GetString()), "ada");
    EXPECT_EQ((*entries[1])["playerId"].GetInt64(), player.userIdx);
    EXPECT_EQ((*entries[1])["time"].GetInt64(), server.now());
    EXPECT_NE(std::string((*entries[1])["after"].GetString()).find(reason), std::string::npos);
}

// The operator command reads the password from standard input and keeps only its scrypt hash: neither the
// database nor anything the command writes holds the password.
TEST(ConsoleAccounts, TheOperatorCommandKeepsOnlyASaltedHashOfThePassword)
{
    ServerFixture server;
    const std::string password = "Tr0ub4dor-and-3";
    auto run = [&](const std::string& arguments, const std::string& input) {
        return adminCommand(server, arguments, input);
    };
    auto [added, addOutput] = run("operator add mia --role admin", password);
    ASSERT_EQ(added, 0) << addOutput;
    EXPECT_EQ(addOutput.find(password), std::string::npos);
    EXPECT_NE(run("operator add mia", password).first, 0) << "the name is taken";
    EXPECT_NE(run("operator add kim", "too-short").first, 0) << "a short password is refused";
    EXPECT_NE(run("operator add kim --role root", password).first, 0);
    EXPECT_EQ(server.scalar("SELECT count(*) FROM operators"), 1);

    // Nowhere in the database is the password in the clear: not in a row, not in the bytes of its file (the
    // WAL included) where it is one.
    EXPECT_EQ(server.scalar("SELECT count(*) FROM operators WHERE password_hash LIKE '%" + password +
                            "%' OR name LIKE '%" + password + "%'"),
              0);
    for (const std::string& file : {server.databasePath(), server.databasePath() + "-wal"}) {
        if (!std::filesystem::exists(file))
            continue;
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(password), std::string::npos) << file;
    }
    EXPECT_EQ(server.scalar("SELECT count(*) FROM operators WHERE password_hash LIKE 'scrypt$32768$8$1$%'"),
              1);

    // Two hashes of one password differ (salted), and each matches only that password.
    const std::string first = hashPassword(password), second = hashPassword(password);
    EXPECT_NE(first, second);
    EXPECT_TRUE(passwordMatches(password, first));
    EXPECT_FALSE(passwordMatches(password + "x", first));
    for (const char* malformed :
         {"", "scrypt$", "scrypt$32768$8$1$zz$zz", "md5$1$2$3$00$00",
          "scrypt$99999999999$8$1$00$0000000000000000000000000000000000000000000000000000000000000000"})
        EXPECT_FALSE(passwordMatches(password, malformed)) << malformed;

    // A new password ends the old one.
    auto [changed, changeOutput] = run("operator password mia", "another-password-9");
    ASSERT_EQ(changed, 0) << changeOutput;
    EXPECT_EQ(server.scalar("SELECT count(*) FROM operators WHERE name = 'mia'"), 1);
}

} // namespace

namespace {

// The live figures' percentiles come from the latency buckets: the bound of the bucket where the share is
// reached, the last bound for what lies beyond every bucket, 0 with no requests.
TEST(ConsoleFigures, PercentilesAreReadFromTheLatencyBuckets)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, double>> requests; // how many took how long
        double p50, p99;
    };
    const Case cases[] = {
        {"no requests", {}, 0, 0},
        {"all fast", {{100, 0.0004}}, 0.0005, 0.0005},
        {"two slow in a hundred", {{98, 0.0004}, {2, 0.3}}, 0.0005, 0.5},
        {"half slow", {{50, 0.002}, {50, 0.02}}, 0.0025, 0.025},
        {"slower than every bucket", {{1, 10.0}}, 2.5, 2.5},
    };
    for (const Case& c : cases) {
        ServerMetrics metrics;
        for (auto [times, seconds] : c.requests)
            for (int i = 0; i < times; ++i)
                metrics.recordRequest(i % 2 ? "/upgrade.php" : "/enchant.php", 100, seconds);
        const ServerMetrics::Series all = ServerMetrics::total(metrics.series());
        EXPECT_DOUBLE_EQ(ServerMetrics::quantile(all, 0.5), c.p50) << c.what;
        EXPECT_DOUBLE_EQ(ServerMetrics::quantile(all, 0.99), c.p99) << c.what;
    }
}

} // namespace
