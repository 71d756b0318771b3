#include "ServerFixture.h"

#include "PercentCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

int admin(const ServerFixture& server, const std::string& arguments)
{
    std::string command = std::string(ANVIL_SERVER_BINARY) + " admin --db " + server.databasePath() + " " +
                          arguments + " > /dev/null 2>&1";
    return std::system(command.c_str());
}

} // namespace

TEST(Mail, OperatorMailIsListedAndReceivedOnceByItsOwnerOnly)
{
    ServerFixture server;
    GameClient alice = server.client();
    alice.login("alice");
    GameClient bob = server.client();
    bob.login("bob");
    const std::string to = std::to_string(alice.userIdx);
    ASSERT_EQ(admin(server, "mail --to " + to + " --sender GM --msg 'Welcome back.' --item 1 --count 5000"),
              0);
    ASSERT_EQ(admin(server, "mail --to all --sender GM --msg 'Tickets' --msgkr '전투권' --item 5 --count 2"),
              0);
    EXPECT_NE(admin(server, "mail --to 999 --sender x --msg y --item 1 --count 1"), 0);
    EXPECT_NE(admin(server, "mail --to " + to + " --sender x --msg y --item 9 --count 1"), 0);

    auto list = alice.post("/post_list.php", "useridx=" + to, true);
    ASSERT_EQ(list["PostList"].Size(), 2u);
    EXPECT_EQ(percentDecode(list["PostList"][1]["msg"].GetString()), "Welcome back.");
    EXPECT_EQ(percentDecode(list["PostList"][0]["msgkr"].GetString()), "전투권");
    EXPECT_TRUE(
        alice.post("/setflag.php", alice.identity() + "&flag=3&key=3")["UserData"]["unreadMessage"].GetInt() >
        0);
    int goldMail = list["PostList"][1]["id"].GetInt();

    // Bob cannot take Alice's mail.
    EXPECT_EQ(bob.post("/recv_postitem.php",
                       "useridx=" + std::to_string(bob.userIdx) + "&postidx=" + std::to_string(goldMail),
                       true)["result"]
                  .GetInt(),
              950);
    std::int64_t coin = server.scalar("SELECT coin FROM players WHERE id = " + to);
    auto one =
        alice.post("/recv_postitem.php", "useridx=" + to + "&postidx=" + std::to_string(goldMail), true);
    ASSERT_EQ(one["result"].GetInt(), 100);
    EXPECT_EQ(one["UserData"]["coin"].GetInt64(), coin + 5000);
    EXPECT_EQ(alice
                  .post("/recv_postitem.php", "useridx=" + to + "&postidx=" + std::to_string(goldMail),
                        true)["result"]
                  .GetInt(),
              950);
    int hearts = one["UserData"]["heart_count"].GetInt();
    auto all = alice.post("/recv_postitem.php", "useridx=" + to + "&postidx=all", true);
    EXPECT_EQ(all["UserData"]["heart_count"].GetInt(), hearts + 2);
    EXPECT_EQ(all["UserData"]["unreadMessage"].GetInt(), 0);
    EXPECT_EQ(alice.post("/post_list.php", "useridx=" + to, true)["PostList"].Size(), 0u);
    EXPECT_EQ(alice.post("/recv_postitem.php", "useridx=" + to + "&postidx=x1", true)["result"].GetInt(),
              902);

    // Mail older than the keeping time is gone.
    ASSERT_EQ(admin(server, "mail --to " + to + " --sender GM --msg old --item 1 --count 1"), 0);
    server.execute("UPDATE mail SET created = created - 86400 * 30");
    EXPECT_EQ(alice.post("/post_list.php", "useridx=" + to, true)["PostList"].Size(), 0u);
}

TEST(Mail, CouponsAreSingleUsePerPlayerAndEventAndExpire)
{
    ServerFixture server;
    GameClient c = server.client();
    c.login("coupon-player");
    GameClient d = server.client();
    d.login("second-player");
    ASSERT_EQ(admin(server, "coupon --code SPRING2030AAA --event Spring --item 3 --count 5 --max-uses 100"),
              0);
    ASSERT_EQ(admin(server, "coupon --code SPRING2030BBB --event Spring --item 1 --count 100"), 0);
    ASSERT_EQ(admin(server, "coupon --code SOLOCODE0001 --event Solo --item 1 --count 100"), 0);
    ASSERT_EQ(admin(server, "coupon --code LATECODE0001 --event Late --item 1 --count 100 --days 1"), 0);
    EXPECT_NE(admin(server, "coupon --code SHORT --event x --item 1 --count 1"), 0);
    server.catchUpWithRealTime();
    auto use = [](GameClient& g, const std::string& code) {
        return g.post("/use_coupon.php", g.identity() + "&coupon=" + encode(code));
    };
    auto used = use(c, "spring2030aaa"); // codes are not case-sensitive
    ASSERT_EQ(used["result"].GetInt(), 100);
    EXPECT_EQ(std::string(used["event"].GetString()), "Spring");
    EXPECT_GT(used["UserData"]["unreadMessage"].GetInt(), 0);
    EXPECT_EQ(server.scalar("SELECT item_count FROM mail WHERE item_type = 3"), 5);
    const std::pair<std::string, int> refusals[] = {
        {"SPRING2030AAA", 421}, // this player used it already
        {"SPRING2030BBB", 411}, // another coupon of the same event
        {"NOSUCHCODE123", 401}, {"SHORT", 400}, {"BAD'CODE--1234", 400},
    };
    for (const auto& [code, expected] : refusals)
        EXPECT_EQ(use(c, code)["result"].GetInt(), expected) << code;
    EXPECT_EQ(use(d, "SPRING2030AAA")["result"].GetInt(), 100); // another player may
    EXPECT_EQ(use(c, "SOLOCODE0001")["result"].GetInt(), 100);
    EXPECT_EQ(use(d, "SOLOCODE0001")["result"].GetInt(), 421); // used up
    server.advance(2 * 86400);
    EXPECT_EQ(use(c, "LATECODE0001")["result"].GetInt(), 420);
    EXPECT_EQ(server.scalar("SELECT count(*) FROM coupon_uses"), 3);
}

TEST(Mail, NoticeAndPlayerLookup)
{
    ServerFixture server;
    GameClient c = server.client();
    c.login("notice-reader");
    EXPECT_FALSE(c.post("/setflag.php", c.identity() + "&flag=3&key=3")["UserData"]["notice"].GetBool());
    ASSERT_EQ(admin(server, "notice --msg 'Maintenance at 5.' --msgkr '점검 안내'"), 0);
    EXPECT_TRUE(c.post("/setflag.php", c.identity() + "&flag=3&key=3")["UserData"]["notice"].GetBool());
    auto ranking = c.post("/rankingn.php", "useridx=" + std::to_string(c.userIdx) + "&language=kr", true);
    ASSERT_EQ(ranking["result"].GetInt(), 100);
    EXPECT_EQ(percentDecode(ranking["ranking"]["notice"].GetString()), "점검 안내");
    EXPECT_FALSE(c.post("/setflag.php", c.identity() + "&flag=3&key=3")["UserData"]["notice"].GetBool());
    EXPECT_EQ(admin(server, "player --id " + std::to_string(c.userIdx)), 0);
    EXPECT_NE(admin(server, "player --guest nobody"), 0);
}
