#include "ServerFixture.h"

#include <gtest/gtest.h>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

struct Case
{
    const char* path;
    std::string body; // "{id}" stands for "useridx=N&guestidx=G" of the logged-in player
    int expected;
};

std::string fill(std::string body, const GameClient& c)
{
    auto at = body.find("{id}");
    if (at != std::string::npos)
        body.replace(at, 4, c.identity());
    return body;
}

} // namespace

// Malformed fields, odd bytes and SQL metacharacters: each gets a defined refusal and changes nothing.
TEST(InputSafety, MalformedRequestsAreRefusedAndChangeNothing)
{
    ServerFixture server;
    GameClient c = server.client();
    c.login("safety-device");
    c.post("/buyequip.php", c.identity() + "&type=0");
    const std::string huge(20000, 'a');
    const Case cases[] = {
        {"/upgrade.php", "{id}", 902},                 // missing type and abp
        {"/upgrade.php", "{id}&type=zero&abp=0", 902}, // not a number
        {"/upgrade.php", "{id}&type=10&abp=0", 902},   // out of range
        {"/upgrade.php", "{id}&type=-1&abp=0", 902},
        {"/upgrade.php", "{id}&type=0&abp=2", 902},
        {"/upgrade.php", "{id}&type=0&abp=0&type=1", 902}, // repeated field
        {"/upgrade.php", "{id}&type=0x1&abp=0", 902},
        {"/upgrade.php", "{id}&type=0&abp=%zz", 902}, // broken escape
        {"/upgrade.php", "{id}&type=1e3&abp=0", 902},
        {"/upgrade.php", "useridx=abc&guestidx=x&type=0&abp=0", 902},
        {"/upgrade.php", "useridx=99999999999&guestidx=x&type=0&abp=0", 902},
        {"/upgrade.php", "useridx=1&guestidx=%27%20OR%20%271%27%3d%271&type=0&abp=0", 901},
        {"/upgrade.php", "useridx=1%20OR%201%3d1&guestidx=x&type=0&abp=0", 902},
        {"/upgrade.php", "{id}&type=0;DROP TABLE players&abp=0", 902},
        {"/upgrade.php", "{id}&type=" + huge + "&abp=0", 902}, // oversized body
        {"/sendname.php", "{id}&name=x%27%3b%20DROP%20TABLE%20players%3b--", 880},
        {"/sendname.php", "{id}&name=%00%01ab", 902}, // control bytes
        {"/sendname.php", "{id}&name=%ff%feab", 902}, // not UTF-8
        {"/sendname.php", "{id}", 902},
        {"/setflag.php", "{id}&flag=1%00&key=1", 902},
        {"/cutscene.php", "{id}&cutscene=..%2f..%2fsettings", 902}, // no path walking
        {"/userinfo.php", "userid=EMPTY&useridx=-1&guestid=&key=x", 902},
    };
    std::int64_t coin = server.scalar("SELECT coin FROM players");
    for (const Case& test : cases) {
        auto reply = c.post(test.path, fill(test.body, c));
        EXPECT_EQ(reply["result"].GetInt(), test.expected) << test.path << " " << test.body.substr(0, 80);
        EXPECT_FALSE(reply.HasMember("UserData"));
    }
    EXPECT_EQ(server.scalar("SELECT count(*) FROM players"), 1);
    EXPECT_EQ(server.scalar("SELECT coin FROM players"), coin);
    EXPECT_EQ(server.scalar("SELECT upgraded FROM players"), 0);
    EXPECT_EQ(server.scalar("SELECT length(name) FROM players"), 0);
}

TEST(InputSafety, UnknownPathsAndMethodsGetAnErrorResult)
{
    ServerFixture server;
    httplib::Client http("127.0.0.1", server.port());
    auto unknown = http.Post("/ancrx_service/nothing.php", "useridx=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    auto get = http.Get("/ancrx_service/upgrade.php");
    ASSERT_TRUE(get);
    EXPECT_NE(get->status, 200);
}

// Every request is authenticated: by the guest id where the body carries one, else by the session.
TEST(InputSafety, WrongOrMissingIdentityIsRefused)
{
    ServerFixture server;
    GameClient owner = server.client();
    owner.login("owner-device");
    GameClient other = server.client();
    other.login("other-device");
    owner.post("/buyequip.php", owner.identity() + "&type=0");
    const std::string victim = std::to_string(owner.userIdx);
    const std::pair<const char*, std::string> guestCases[] = {
        {"/upgrade.php", "useridx=" + victim + "&guestidx=other-device&type=0&abp=0"},
        {"/upgrade.php", "useridx=" + victim + "&type=0&abp=0"},
        {"/upgrade.php", "useridx=9999&guestidx=owner-device&type=0&abp=0"},
        {"/enchant.php", "useridx=" + victim + "&guestidx=OWNER-DEVICE&type=0&abp=0"},
        {"/buyequip.php", "useridx=" + victim + "&guestidx=owner-devic&type=1"},
    };
    for (const auto& [path, body] : guestCases) {
        int code = other.post(path, body)["result"].GetInt();
        EXPECT_TRUE(code == 901 || code == 902) << path << " " << body << " -> " << code;
    }
    EXPECT_EQ(server.scalar("SELECT upgraded + enchanted FROM players WHERE id = " + victim), 0);
    EXPECT_EQ(server.scalar("SELECT count(*) FROM items WHERE player_id = " + victim), 1);

    // Session endpoints: no cookie, someone else's cookie, a made-up cookie.
    GameClient stranger = server.client();
    GameClient forged = server.client();
    forged.cookie = "anvil_session=0123456789abcdef0123456789abcdef";
    for (GameClient* c : {&stranger, &other, &forged})
        EXPECT_EQ(c->post("/ranking_simple.php", "useridx=" + victim)["result"].GetInt(), 901);
    EXPECT_EQ(owner.post("/ranking_simple.php", "useridx=" + victim)["result"].GetInt(), 100);

    // A later login of the same device ends the earlier session.
    std::string oldCookie = owner.cookie;
    owner.login("owner-device");
    GameClient replay = server.client();
    replay.cookie = oldCookie;
    EXPECT_EQ(replay.post("/ranking_simple.php", "useridx=" + victim)["result"].GetInt(), 901);

    // Sessions expire.
    server.advance(static_cast<std::int64_t>(server.config().sessionHours) * 3600 + 1);
    EXPECT_EQ(owner.post("/ranking_simple.php", "useridx=" + victim)["result"].GetInt(), 901);
}
