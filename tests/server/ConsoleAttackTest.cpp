// The operator console attacked from outside and from inside (a rogue support operator): what must hold
// for each way in that was tried. The browser's own cases (cookies tossed from another port, a page whose
// name rebinds to the console, bidirectional text, the sign-in without script) are in tests/console.
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

using ConsoleAttack = ConsoleFixture;

constexpr const char* kVictimGuestId = "6f1c2a9e0b7d4c3e8a5f1b2c3d4e5f60";

// A support operator must never see enough of a guest id to log in with it: the game's login takes the
// guest id alone.
TEST_F(ConsoleAttack, SupportNeverSeesAGuestIdWholeAndEveryReadOfARecordIsAudited)
{
    GameClient victim = server.client();
    victim.login(kVictimGuestId);
    const std::string id = std::to_string(victim.userIdx);
    Operator sam = signedIn("sam", kSupportPassword);
    Operator ada = signedIn("ada", kAdminPassword);

    struct Read
    {
        std::string path;
        const char* action; // the audit row it leaves, or none
        bool showsGuestId;
    };
    const Read reads[] = {
        {"/api/players?q=" + id, nullptr, true},
        {"/api/players?q=" + std::string(kVictimGuestId), nullptr, true},
        {"/api/player?id=" + id, "view player", true},
        {"/api/player/history?id=" + id, "view player history", false},
        {"/api/purchases?player=" + id, "view player purchases", false},
    };
    for (Operator* op : {&sam, &ada})
        for (const Read& read : reads) {
            const std::int64_t rows = read.action ? audited(read.action) : 0;
            auto reply = op->get(read.path);
            ASSERT_TRUE(reply);
            ASSERT_EQ(reply->status, 200) << read.path;
            EXPECT_EQ(reply->body.find(kVictimGuestId), std::string::npos)
                << read.path << ": " << reply->body;
            if (read.showsGuestId) {
                EXPECT_NE(reply->body.find("6f1c\u20265f60"), std::string::npos) << read.path << " masks it";
            }
            if (read.action) {
                EXPECT_EQ(audited(read.action), rows + 1) << read.path;
                EXPECT_EQ(
                    count("audit WHERE action = '" + std::string(read.action) + "' AND player_id = " + id),
                    op == &sam ? 1 : 2);
            }
        }

    // What support was shown logs nobody in as the victim: the game makes a new player of it.
    GameClient impostor = server.client();
    impostor.login("6f1c\u20265f60");
    EXPECT_NE(impostor.userIdx, victim.userIdx);

    // An admin may reveal it, and that is audited; support may not.
    const std::int64_t reveals = audited("reveal guest id");
    EXPECT_EQ(sam.post("/api/player/guest-id", "id=" + id)->status, 403);
    EXPECT_EQ(audited("reveal guest id"), reveals);
    auto revealed = ada.post("/api/player/guest-id", "id=" + id);
    ASSERT_EQ(revealed->status, 200) << revealed->body;
    EXPECT_STREQ(Operator::json(revealed)["guestId"].GetString(), kVictimGuestId);
    EXPECT_EQ(count("audit WHERE action = 'reveal guest id' AND operator_name = 'ada' AND player_id = " + id),
              1);
    EXPECT_EQ(count("audit WHERE before_state LIKE '%" + std::string(kVictimGuestId) +
                    "%' OR after_state LIKE '%" + kVictimGuestId + "%'"),
              0)
        << "the audit trail, which support reads, does not keep it either";
}

// Another page the operator has open (on another port of 127.0.0.1 it is the same site, so the browser sends
// the session cookie with its images and no-cors fetches) must not make reads that leave audit rows in the
// operator's name: they need the session's CSRF token, which only the console's page has.
TEST_F(ConsoleAttack, AReadThatLeavesAnAuditRowNeedsTheSessionsToken)
{
    Operator sam = signedIn("sam", kSupportPassword);
    const std::string other = signedIn("ada", kAdminPassword).csrf;
    const std::string id = std::to_string(player.userIdx);
    const std::string audited[] = {"/api/player?id=" + id, "/api/player/history?id=" + id,
                                   "/api/purchases?player=" + id};
    const struct
    {
        const char* what;
        std::string token;
        int status;
    } tokens[] = {{"no token", "", 403},
                  {"another session's token", other, 403},
                  {"the sign-in form's token", "sign-in", 403},
                  {"the session's own token", sam.csrf, 200}};
    for (const std::string& path : audited)
        for (const auto& t : tokens) {
            const std::int64_t rows = count("audit");
            auto reply = sam.getWithToken(path, t.token);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, t.status) << path << " with " << t.what;
            EXPECT_EQ(count("audit"), rows + (t.status == 200 ? 1 : 0)) << path << " with " << t.what;
            auto head = sam.http.Head(path, sam.headers(t.token));
            ASSERT_TRUE(head);
            EXPECT_EQ(head->status, t.status) << "HEAD " << path << " with " << t.what;
        }
    // Reads that leave no row need no token (a script, a monitor).
    for (const char* read : {"/api/players?q=console", "/api/audit", "/api/figures"})
        EXPECT_EQ(sam.getWithToken(read, "")->status, 200) << read;
}

// A support operator guessing the admin's password, signing in as itself between the guesses, must be
// slowed as any guesser is; its own sign-ins are not held up by the admin's account.
TEST_F(ConsoleAttack, FailedSignInsAreCountedPerAccountAndNotForgivenByAnotherAccountsSuccess)
{
    Operator guesser(port), sam(port);
    for (int guess = 0; guess < 6; ++guess) {
        EXPECT_EQ(guesser.signIn("ada", "guess-number-" + std::to_string(guess)), guess < 3 ? 401 : 429)
            << "guess " << guess + 1;
        EXPECT_EQ(sam.signIn("sam", kSupportPassword), 200) << "after guess " << guess + 1;
    }
    server.advance(2); // the wait after the last failure has passed: one more guess may be made
    EXPECT_EQ(guesser.signIn("ada", "guess-number-7"), 401);
    EXPECT_EQ(guesser.signIn("ada", kAdminPassword), 429) << "even with the right password";
    server.advance(4);
    EXPECT_EQ(guesser.signIn("ada", kAdminPassword), 200);
    EXPECT_EQ(guesser.signIn("ada", "typed-it-wrong"), 401) << "ada's own sign-in forgives her failures";
}

// One password tried on many names from one address: past a few more failures than one account is allowed,
// the address is slowed for every name.
TEST_F(ConsoleAttack, FailedSignInsAreCountedPerAddressAcrossNames)
{
    Operator sprayer(port);
    std::vector<int> statuses;
    for (int name = 0; name < 12; ++name)
        statuses.push_back(sprayer.signIn("name-" + std::to_string(name), "Winter2026!"));
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 10);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 2);
    EXPECT_EQ(statuses.back(), 429);
    EXPECT_EQ(sprayer.signIn("sam", kSupportPassword), 429) << "a known name too";
}

std::string shellUser()
{
    const passwd* user = getpwuid(getuid());
    return std::string("shell:") + (user ? user->pw_name : std::to_string(getuid()).c_str());
}

// Every operator command leaves its audit row, as the operator "shell:<user>"; one that fails leaves none.
TEST_F(ConsoleAttack, EveryOperatorCommandIsAuditedAsTheShellUser)
{
    if (std::getenv("SUDO_USER"))
        GTEST_SKIP() << "run under sudo, the commands are audited as the user who ran sudo";
    const std::string to = std::to_string(player.userIdx);
    struct Command
    {
        std::string arguments;
        const char* action; // null: refused, nothing audited
        const char* input = "";
    };
    const Command commands[] = {
        {"mail --to all --sender GM --msg Compensation --item 1 --count 100000000", "mail to all"},
        {"mail --to " + to + " --sender GM --msg Sorry --item 5 --count 3", "mail"},
        {"coupon --code SHELLCOUPON2026 --event Shell --item 1 --count 100 --max-uses 10", "coupon"},
        {"notice --msg Maintenance", "notice"},
        {"operator add kim --role support", "operator add", "kims-password-1"},
        {"operator password kim", "operator password", "kims-password-2"},
        {"player --id " + to, "view player"},
        {"suspend --id " + to + " --reason cheating", "suspend"},
        {"restore --id " + to + " --reason appeal", "restore"},
        {"mail --to 999 --sender GM --msg Sorry --item 1 --count 1", nullptr},
        {"operator add kim", nullptr, "kims-password-3"},
    };
    for (const Command& c : commands) {
        const std::int64_t rows = count("audit");
        const int status = adminCommand(server, c.arguments, c.input).first;
        EXPECT_EQ(status == 0, c.action != nullptr) << c.arguments;
        EXPECT_EQ(count("audit"), rows + (c.action ? 1 : 0)) << c.arguments;
        if (c.action) {
            EXPECT_EQ(
                count("audit WHERE operator_name = '" + shellUser() + "' AND action = '" + c.action + "'"), 1)
                << c.arguments;
        }
    }
    EXPECT_EQ(count("audit WHERE after_state LIKE '%kims-password%'"), 0);
    EXPECT_EQ(count("audit WHERE action = 'mail to all' AND after_state LIKE '%\"count\":100000000%'"), 1);
}

// A web page whose name was rebound to 127.0.0.1 (or any page on another origin) reaches nothing: the
// console answers only requests sent to its own address, and changes only from its own page.
TEST_F(ConsoleAttack, RequestsForAnotherHostOrFromAnotherOriginAreRefused)
{
    Operator ada = signedIn("ada", kAdminPassword);
    const std::string own = "127.0.0.1:" + std::to_string(port);
    struct Case
    {
        const char* what;
        std::string method, path, host, origin;
        int status;
    };
    const Case cases[] = {
        {"the metrics at the console's address", "GET", "/metrics", own, "", 200},
        {"the metrics as localhost", "GET", "/metrics", "localhost:" + std::to_string(port), "", 200},
        {"the metrics through a rebound name", "GET", "/metrics", "rebind.example:" + std::to_string(port),
         "", 421},
        {"the page through a rebound name", "GET", "/", "rebind.example:" + std::to_string(port), "", 421},
        {"the session through a rebound name", "GET", "/api/session",
         "rebind.example:" + std::to_string(port), "", 421},
        {"another port of this address", "GET", "/api/session", "127.0.0.1:1", "", 421},
        {"mail from the console's page", "POST", "/api/mail", own, "http://" + own, 200},
        {"mail without an Origin (a script, not a browser)", "POST", "/api/mail", own, "", 200},
        {"mail from a page on another port", "POST", "/api/mail", own, "http://127.0.0.1:1", 403},
        {"mail from a rebound page", "POST", "/api/mail", own,
         "http://rebind.example:" + std::to_string(port), 403},
        {"mail from an opaque origin", "POST", "/api/mail", own, "null", 403},
    };
    for (const Case& c : cases) {
        ada.extra = {{"Host", c.host}};
        if (!c.origin.empty())
            ada.extra.emplace("Origin", c.origin);
        const std::int64_t mail = count("mail");
        auto reply = c.method == "GET" ? ada.get(c.path) : ada.post(c.path, mailTo(player.userIdx));
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->status, c.status) << c.what << ": " << reply->body;
        if (c.method == "POST") {
            EXPECT_EQ(count("mail"), mail + (c.status == 200 ? 1 : 0)) << c.what;
        }
    }

    // Sign-in attempts through a rebound name are not even counted: they lock no operator out.
    Operator page(port);
    page.extra = {{"Host", "rebind.example:" + std::to_string(port)}};
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(page.signIn("ada", "guess"), 421);
    EXPECT_EQ(Operator(port).signIn("ada", kAdminPassword), 200);
}

// Cookies are not kept apart by port: a page on another port of 127.0.0.1 can set one for the console's
// paths. Every session cookie the browser sends is tried, so a tossed one neither signs the operator out
// nor makes the operator act in someone else's older session.
TEST_F(ConsoleAttack, EverySessionCookieIsTriedAndTheNewestSessionWins)
{
    Operator sam = signedIn("sam", kSupportPassword);
    server.advance(1);
    Operator ada = signedIn("ada", kAdminPassword);
    const std::string junk = "anvil_console=" + std::string(32, 'f');
    struct Case
    {
        const char* what;
        std::string cookie;
        const char* name; // who the console takes the browser for; null: nobody
    };
    const Case cases[] = {
        {"a tossed cookie before the operator's", junk + "; " + ada.cookie, "ada"},
        {"a tossed cookie after the operator's", ada.cookie + "; " + junk, "ada"},
        {"an older session tossed before the operator's", sam.cookie + "; " + ada.cookie, "ada"},
        {"an older session tossed after the operator's", ada.cookie + "; " + sam.cookie, "ada"},
        {"a malformed one before the operator's", "anvil_console=<script>; " + ada.cookie, "ada"},
        {"only tossed ones", junk + "; anvil_console=", nullptr},
    };
    for (const Case& c : cases) {
        Operator browser(port);
        browser.cookie = c.cookie;
        browser.csrf = ada.csrf;
        auto session = browser.get("/api/session");
        ASSERT_TRUE(session);
        EXPECT_EQ(session->status, c.name ? 200 : 401) << c.what;
        if (c.name && session->status == 200) {
            EXPECT_EQ(Operator::json(session)["name"].GetString(), std::string(c.name)) << c.what;
        }
        EXPECT_EQ(browser.post("/api/mail", mailTo(player.userIdx))->status, c.name ? 200 : 401) << c.what;
    }
}

// Connections that never finish their headers are handled on the console's listener as on the game's:
// they do not keep the operators out.
TEST_F(ConsoleAttack, SlowConnectionsDoNotShutTheOperatorsOut)
{
    struct Listener
    {
        const char* what;
        int port;
        const char* path;
    };
    const Listener listeners[] = {{"the game's", server.port(), "/ancrx_service/notice.php"},
                                  {"the console's", port, "/console.css"}};
    for (const Listener& listener : listeners) {
        std::vector<Socket> slow = openMany(listener.port, 600);
        ASSERT_EQ(slow.size(), 600u) << listener.what;
        for (Socket& s : slow)
            s.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        int served = 0;
        for (int request = 0; request < 15; ++request) {
            httplib::Client http("127.0.0.1", listener.port);
            http.set_connection_timeout(5);
            http.set_read_timeout(5);
            auto reply = http.Get(listener.path);
            served += reply && reply->status < 500;
        }
        EXPECT_EQ(served, 15) << listener.what;
    }
}

// The audit table keeps its rows as written whatever statement reaches it: REPLACE (which deletes without
// firing delete triggers), upserts, MERGE and TRUNCATE as well as UPDATE and DELETE.
TEST_F(ConsoleAttack, TheAuditTrailCannotBeRewrittenByAnyStatement)
{
    ASSERT_EQ(signedIn("ada", kAdminPassword).post("/api/mail", mailTo(player.userIdx))->status, 200);
    const std::string rows = "SELECT count(*) FROM audit";
    const std::string fingerprint = "SELECT sum(id * 7 + time + length(operator_name) + length(action) + "
                                    "player_id + length(before_state) + "
                                    "length(after_state)) FROM audit";
    const std::int64_t before = server.scalar(fingerprint), kept = server.scalar(rows);
    ASSERT_GE(kept, 2);
    const bool postgres = server.databasePath().starts_with("postgres");
    const std::string values = "(1, 0, 'nobody', 'nothing', 0, '{}', '{}')";
    const std::string columns =
        "audit (id, time, operator_name, action, player_id, before_state, after_state)";
    std::vector<std::string> rewrites = {
        "UPDATE audit SET operator_name = 'nobody'",
        "DELETE FROM audit",
        "DELETE FROM audit WHERE id = 1",
        "INSERT INTO " + columns + " VALUES " + values + " ON CONFLICT (id) DO UPDATE SET action = 'nothing'",
    };
    const std::vector<std::string> sqliteOnly = {
        "REPLACE INTO " + columns + " VALUES " + values,
        "INSERT OR REPLACE INTO " + columns + " VALUES " + values,
        "UPDATE OR REPLACE audit SET id = 1 WHERE id = 2",
    };
    const std::vector<std::string> postgresOnly = {
        "TRUNCATE audit",
        "MERGE INTO audit a USING (SELECT 1 AS id) s ON a.id = s.id WHEN MATCHED THEN UPDATE SET action = "
        "'x'",
        "MERGE INTO audit a USING (SELECT 1 AS id) s ON a.id = s.id WHEN MATCHED THEN DELETE",
    };
    for (const std::string& only : postgres ? postgresOnly : sqliteOnly)
        rewrites.push_back(only);
    for (const std::string& rewrite : rewrites) {
        try {
            server.execute(rewrite);
            ADD_FAILURE() << rewrite << " was allowed";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("append-only"), std::string::npos)
                << rewrite << ": " << e.what();
        }
        EXPECT_EQ(server.scalar(rows), kept) << rewrite;
        EXPECT_EQ(server.scalar(fingerprint), before) << rewrite;
    }
    // Appending stays possible, the console's own way.
    EXPECT_EQ(signedIn("sam", kSupportPassword).post("/api/mail", mailTo(player.userIdx))->status, 200);
    EXPECT_EQ(server.scalar(rows), kept + 2);
}

// A reply to HEAD carries the headers alone: the next reply on the connection starts where a proxy that
// keeps connections alive expects it.
TEST_F(ConsoleAttack, HeadRepliesHaveNoBody)
{
    struct Case
    {
        const char* what;
        int port;
        std::string head, next;
    };
    const Case cases[] = {
        {"the console's page", port, "/console.css", "/metrics"},
        {"the console's metrics", port, "/metrics", "/index.html"},
        {"the game's front", server.port(), "/ancrx_service/notice.php", "/ancrx_service/notice.php"},
    };
    for (const Case& c : cases) {
        const std::string hostLine = "Host: 127.0.0.1:" + std::to_string(c.port) + "\r\n";
        Socket socket(c.port);
        ASSERT_TRUE(socket.connected());
        socket.send("HEAD " + c.head + " HTTP/1.1\r\n" + hostLine + "\r\nGET " + c.next + " HTTP/1.1\r\n" +
                    hostLine + "Connection: close\r\n\r\n");
        const std::string replies = socket.readAll();
        const std::size_t headEnd = replies.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << c.what;
        EXPECT_TRUE(replies.compare(headEnd + 4, 9, "HTTP/1.1 ") == 0)
            << c.what << ": the second reply starts right after the first one's headers:\n"
            << replies.substr(0, 600);
        const std::size_t length = replies.find("Content-Length: ");
        ASSERT_LT(length, headEnd) << c.what;
        EXPECT_GT(std::atoi(replies.c_str() + length + 16), 0) << c.what << ": the length the GET would have";
    }
}

} // namespace
