#include "ServerFixture.h"

#include "Scramble.h"

#include <gtest/gtest.h>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

std::string loginBody(const std::string& guest, int verm, int vern, int verb,
                      const std::string& userId = "EMPTY")
{
    return "userid=" + userId + "&useridx=-1&guestid=" + guest +
           "&key=" + encode(scrambleWithByte(userId, 167)) + "&usertype=0&verm=" + std::to_string(verm) +
           "&vern=" + std::to_string(vern) + "&verb=" + std::to_string(verb) + "&pushkey=abc&pushenabled=1";
}

} // namespace

TEST(Account, LoginRegistersOnceAndReturnsTheWholeDocument)
{
    ServerFixture server;
    GameClient client = server.client();
    auto reply = client.post("/userinfo.php", loginBody("device-one", 1, 0, 0, "g-player"));
    ASSERT_EQ(reply["result"].GetInt(), 100);
    const auto& doc = reply["UserData"];
    EXPECT_GT(doc["version"].GetInt(), 2);
    EXPECT_EQ(std::string(doc["guestid"].GetString()), "device-one");
    EXPECT_EQ(std::string(doc["userid"].GetString()), "g-player");
    EXPECT_EQ(doc["coin"].GetInt64(), server.config().startCoin);
    ASSERT_EQ(doc["Items"].Size(), 10u);
    for (const auto& item : doc["Items"].GetArray()) {
        // Nothing is owned yet: each piece is locked and offered at its kind's price.
        EXPECT_EQ(item["level"].GetInt(), -1);
        EXPECT_EQ(item["icon"].GetInt(), -1);
        EXPECT_EQ(item["price_enforce"].GetInt(), server.data().kind(item["type"].GetInt()).price);
    }
    EXPECT_GT(std::string(doc["mpid"].GetString()).size(), 5u);
    EXPECT_EQ(doc["nowtime"].GetInt64(), server.now());
    EXPECT_FALSE(client.cookie.empty());
    int first = doc["useridx"].GetInt();

    GameClient again = server.client();
    auto second = again.post("/userinfo.php", loginBody("device-one", 1, 0, 0));
    EXPECT_EQ(second["UserData"]["useridx"].GetInt(), first);
    EXPECT_EQ(server.scalar("SELECT count(*) FROM players"), 1);
}

TEST(Account, PlayerWithoutAGooglePlayIdLogsInByGuestIdAlone)
{
    ServerFixture server;
    GameClient client = server.client();
    auto reply = client.post("/userinfo.php", loginBody("no-google-device", 1, 0, 0, ""));
    ASSERT_EQ(reply["result"].GetInt(), 100);
    EXPECT_EQ(std::string(reply["UserData"]["guestid"].GetString()), "no-google-device");
    auto again = server.client().post("/userinfo.php", loginBody("no-google-device", 1, 0, 0, ""));
    EXPECT_EQ(again["UserData"]["useridx"].GetInt(), reply["UserData"]["useridx"].GetInt());
    EXPECT_EQ(server.scalar("SELECT count(*) FROM players"), 1);
}

TEST(Account, VersionGateAndForgedKey)
{
    ServerFixture server([](ServerConfig& c) { c.clientVersion = {1, 2, 0}; });
    GameClient client = server.client();
    EXPECT_EQ(client.post("/userinfo.php", loginBody("d", 1, 1, 9))["result"].GetInt(), 910);
    EXPECT_EQ(client.post("/userinfo.php", loginBody("d", 0, 9, 9))["result"].GetInt(), 910);
    EXPECT_EQ(server.scalar("SELECT count(*) FROM players"), 0);
    auto accepted = client.post("/userinfo.php", loginBody("d", 1, 2, 0));
    EXPECT_EQ(accepted["result"].GetInt(), 100);
    EXPECT_EQ(accepted["UserData"]["vern"].GetInt(), 2);

    std::string forged = "userid=someone&useridx=-1&guestid=e&key=" + encode(scrambleWithByte("other", 167)) +
                         "&usertype=0&verm=1&vern=2&verb=0&pushkey=&pushenabled=1";
    EXPECT_EQ(client.post("/userinfo.php", forged)["result"].GetInt(), 902);
}

TEST(Account, KingdomNameRules)
{
    ServerFixture server;
    GameClient alice = server.client();
    alice.login("alice-device");
    GameClient bob = server.client();
    bob.login("bob-device");
    auto name = [](GameClient& c, const std::string& n) {
        return c.post("/sendname.php", c.identity() + "&name=" + encode(n))["result"].GetInt();
    };
    const std::pair<std::string, int> refused[] = {
        {"a", 880},        {"abcdefghijklm", 880}, {"bad name", 880}, {"x'--", 880},
        {"TheAdmin", 880}, {"운영자님", 880},      {"", 880},
    };
    for (const auto& [text, code] : refused)
        EXPECT_EQ(name(alice, text), code) << text;
    EXPECT_EQ(name(alice, "Ironhold"), 100);
    EXPECT_EQ(name(bob, "ironHOLD"), 890);   // names differ from each other regardless of case
    EXPECT_EQ(name(alice, "Ironhold"), 100); // the same name again changes nothing
    EXPECT_EQ(name(alice, "철의왕국"), 100); // one change
    EXPECT_EQ(name(alice, "Stonegate"), 870);
    EXPECT_EQ(name(bob, "Ironhold"), 100); // the old name is free again
    auto doc = alice.post("/setflag.php", alice.identity() + "&flag=7&key=7");
    EXPECT_EQ(std::string(doc["UserData"]["username"].GetString()), "철의왕국");
}

TEST(Account, StoryFlagsPushSwitchAndScripts)
{
    ServerFixture server;
    GameClient c = server.client();
    c.login("flags");
    EXPECT_EQ(c.post("/setflag.php", c.identity() + "&flag=5&key=6")["result"].GetInt(), 902);
    auto tutorial = std::to_string(server.config().tutorialFlag);
    auto done = c.post("/setflag.php", c.identity() + "&flag=" + tutorial + "&key=" + tutorial);
    EXPECT_TRUE(done["UserData"]["is_done_tutorial"].GetBool());
    EXPECT_EQ(server.scalar("SELECT count(*) FROM flags"), 1);

    auto push = c.post("/sendpushkey2.php", c.identity() + "&pushkey=k1&enabled=0");
    EXPECT_FALSE(push["UserData"]["push_enable"].GetBool());

    auto script = c.post("/cutscene.php", c.identity() + "&cutscene=100");
    ASSERT_TRUE(script.HasMember("Script"));
    EXPECT_GT(script["Script"].Size(), 0u);
    EXPECT_FALSE(script.HasMember("result"));
    auto unknown = c.post("/cutscene.php", c.identity() + "&cutscene=4321");
    EXPECT_EQ(unknown["Script"].Size(), 0u);
}
