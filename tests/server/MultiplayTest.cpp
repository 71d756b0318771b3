#include "ServerFixture.h"

#include "MultiplayRules.h"

#include <gtest/gtest.h>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

struct Room
{
    ServerFixture server;
    GameClient a = server.client(), b = server.client(), c = server.client();
    std::string mpidA, mpidB, mpidC;

    Room()
    {
        mpidA = mpid(a, "master-device");
        mpidB = mpid(b, "second-device");
        mpidC = mpid(c, "third-device");
        server.execute("UPDATE players SET coin = 100000");
    }
    std::string mpid(GameClient& client, const std::string& guest)
    {
        client.login(guest);
        return client.post("/setflag.php", client.identity() + "&flag=2&key=2")["UserData"]["mpid"]
            .GetString();
    }
    rapidjson::Document send(GameClient& client, const std::string& fields)
    {
        return client.post("/multiplay.php", "useridx=" + std::to_string(client.userIdx) + fields);
    }
    std::string result(int slot, const std::string& mpid, int hit, int dmg, int gameId, bool valid = true)
    {
        std::string text = multiplayCheckText(server.config(), gameId, std::stoll(mpid), hit, dmg);
        if (!valid)
            text[1] = '0';
        std::string k = std::to_string(slot);
        return "&hit" + k + "=" + std::to_string(hit) + "&dmg" + k + "=" + std::to_string(dmg) + "&check" +
               k + "=" + scrambledCheck(text, server.config());
    }
    std::int64_t coin(const GameClient& client)
    {
        return server.scalar("SELECT coin FROM players WHERE id = " + std::to_string(client.userIdx));
    }
};

} // namespace

TEST(Multiplay, AGameIsCreatedCheckedInJudgedByVerifiedDamageAndClosed)
{
    Room r;
    auto created =
        r.send(r.a, "&type=100&u1mid=" + r.mpidA + "&u2mid=" + r.mpidB + "&u3mid=" + r.mpidC + "&itemuse=1");
    ASSERT_EQ(created["result"].GetInt(), 100);
    const int game = created["gameid"].GetInt();
    const std::string id = "&gameid=" + std::to_string(game);
    EXPECT_EQ(r.send(r.a, "&type=120" + id)["result"].GetInt(), 150); // nobody checked in yet
    EXPECT_EQ(r.send(r.b, "&type=200" + id + "&itemuse=0")["useitem"].GetInt(), 0);
    r.server.execute("UPDATE players SET coin = 100 WHERE id = " + std::to_string(r.c.userIdx));
    EXPECT_EQ(r.send(r.c, "&type=200" + id + "&itemuse=2")["useitem"].GetInt(), 0); // cannot pay for it
    EXPECT_EQ(r.send(r.b, "&type=120" + id)["result"].GetInt(), 160);               // only the master asks
    auto ready = r.send(r.a, "&type=120" + id);
    ASSERT_EQ(ready["result"].GetInt(), 100);
    EXPECT_EQ(ready["gamelen"].GetInt(), r.server.config().mpGameSeconds);

    std::int64_t coinA = r.coin(r.a), coinB = r.coin(r.b);
    // The third player claims impossible damage; its check text is right but the claim is not credited.
    auto end = r.send(r.a, "&type=130" + id + r.result(1, r.mpidA, 40, 300, game) +
                               r.result(2, r.mpidB, 99999999, 500, game) +
                               r.result(3, r.mpidC, 50, 2000000000, game));
    ASSERT_EQ(end["result"].GetInt(), 100);
    EXPECT_EQ(std::to_string(end["winner1"].GetInt64()), r.mpidB);
    EXPECT_EQ(end["winner2"].GetInt64(), 0);
    const int reward = r.server.config().mpReward + r.server.config().mpRewardPerExtraPlayer;
    EXPECT_EQ(end["reward"].GetInt(), reward);
    EXPECT_EQ(r.coin(r.a),
              coinA - r.server.config().mpItemPrices[1]); // the master's booster, paid at the end
    EXPECT_EQ(r.coin(r.b), coinB + reward);
    EXPECT_EQ(end["UserData"]["multiplay_lose"].GetInt(), 1);
    EXPECT_EQ(r.server.scalar("SELECT damage FROM mp_players WHERE slot = 3"), 0);
    EXPECT_EQ(r.send(r.a, "&type=130" + id + r.result(1, r.mpidA, 1, 1, game))["result"].GetInt(),
              160); // judged once

    auto closed = r.send(r.b, "&type=400" + id);
    EXPECT_EQ(closed["result"].GetInt(), 100);
    EXPECT_EQ(closed["UserData"]["multiplay_win"].GetInt(), 1);
    EXPECT_EQ(closed["UserData"]["multiplay_total"].GetInt(), 1);
}

TEST(Multiplay, ForgedChecksAndStrangersAreRefused)
{
    Room r;
    // The master must seat itself; players must exist.
    EXPECT_EQ(
        r.send(r.a, "&type=100&u1mid=" + r.mpidB + "&u2mid=" + r.mpidC + "&itemuse=0")["result"].GetInt(),
        902);
    EXPECT_EQ(r.send(r.a, "&type=100&u1mid=" + r.mpidA + "&u2mid=99999999&itemuse=0")["result"].GetInt(),
              902);
    EXPECT_EQ(r.send(r.a, "&type=7")["result"].GetInt(), 902);
    auto created = r.send(r.a, "&type=100&u1mid=" + r.mpidA + "&u2mid=" + r.mpidB + "&itemuse=0");
    const int game = created["gameid"].GetInt();
    const std::string id = "&gameid=" + std::to_string(game);
    EXPECT_EQ(r.send(r.c, "&type=200" + id + "&itemuse=0")["result"].GetInt(), 160); // not seated
    r.send(r.b, "&type=200" + id + "&itemuse=0");
    ASSERT_EQ(r.send(r.a, "&type=120" + id)["result"].GetInt(), 100);
    auto end = r.send(r.a, "&type=130" + id + r.result(1, r.mpidA, 10, 100, game) +
                               r.result(2, r.mpidB, 10, 900, game, false));
    EXPECT_EQ(std::to_string(end["winner1"].GetInt64()), r.mpidA); // the forged check counts for nothing
    EXPECT_EQ(r.send(r.c, "&type=400" + id)["result"].GetInt(), 160);
}
