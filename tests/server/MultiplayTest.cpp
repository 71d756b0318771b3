#include "ServerFixture.h"

#include "HeroStats.h"
#include "MultiplayRewards.h"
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
    int gameTime() const { return server.config().mpReadySeconds + server.config().mpGameSeconds; }
    // One whole game of `master` against `other`, the master reporting `masterDamage` and the other
    // `otherDamage`; returns the end's reply.
    rapidjson::Document play(GameClient& master, const std::string& masterMpid, GameClient& other,
                             const std::string& otherMpid, int masterDamage, int otherDamage)
    {
        auto created = send(master, "&type=100&u1mid=" + masterMpid + "&u2mid=" + otherMpid + "&itemuse=0");
        const int game = created["gameid"].GetInt();
        const std::string id = "&gameid=" + std::to_string(game);
        send(other, "&type=200" + id + "&itemuse=0");
        send(master, "&type=120" + id);
        server.advance(gameTime());
        auto end = send(master, "&type=130" + id + result(1, masterMpid, 40, masterDamage, game) +
                                    result(2, otherMpid, 40, otherDamage, game));
        send(other, "&type=400" + id);
        server.advance(5);
        return end;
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
    const std::string fair = r.result(1, r.mpidA, 40, 300, game) + r.result(2, r.mpidB, 99999999, 500, game);
    // Sent at once after the start, the end is refused: the game has not had its time.
    EXPECT_EQ(r.send(r.a, "&type=130" + id + fair + r.result(3, r.mpidC, 50, 400, game))["result"].GetInt(),
              170);
    r.server.advance(r.gameTime());
    // The third player claims impossible damage with a right check text: the whole report is refused.
    EXPECT_EQ(
        r.send(r.a, "&type=130" + id + fair + r.result(3, r.mpidC, 50, 2000000000, game))["result"].GetInt(),
        940);
    EXPECT_EQ(r.coin(r.a), coinA);
    EXPECT_EQ(r.coin(r.b), coinB);
    EXPECT_EQ(r.server.scalar("SELECT judged FROM mp_games"), 0);
    auto end = r.send(r.a, "&type=130" + id + fair + r.result(3, r.mpidC, 50, 400, game));
    ASSERT_EQ(end["result"].GetInt(), 100);
    EXPECT_EQ(std::to_string(end["winner1"].GetInt64()), r.mpidB);
    EXPECT_EQ(end["winner2"].GetInt64(), 0);
    const int reward = r.server.config().mpReward + r.server.config().mpRewardPerExtraPlayer;
    EXPECT_EQ(end["reward"].GetInt(), reward);
    EXPECT_EQ(r.coin(r.a),
              coinA - r.server.config().mpItemPrices[1]); // the master's booster, paid at the end
    EXPECT_EQ(r.coin(r.b), coinB + reward);
    EXPECT_EQ(end["UserData"]["multiplay_lose"].GetInt(), 1);
    EXPECT_EQ(r.server.scalar("SELECT damage FROM mp_players WHERE slot = 3"), 400);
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
    r.server.advance(r.gameTime());
    auto end = r.send(r.a, "&type=130" + id + r.result(1, r.mpidA, 10, 100, game) +
                               r.result(2, r.mpidB, 10, 900, game, false));
    EXPECT_EQ(std::to_string(end["winner1"].GetInt64()), r.mpidA); // the forged check counts for nothing
    EXPECT_EQ(r.send(r.c, "&type=400" + id)["result"].GetInt(), 160);
}

TEST(Multiplay, APlayerWhoNeverCheckedInEarnsNothing)
{
    Room r;
    auto created =
        r.send(r.a, "&type=100&u1mid=" + r.mpidA + "&u2mid=" + r.mpidB + "&u3mid=" + r.mpidC + "&itemuse=0");
    const int game = created["gameid"].GetInt();
    const std::string id = "&gameid=" + std::to_string(game);
    r.send(r.b, "&type=200" + id + "&itemuse=0");
    r.server.advance(r.server.config().mpCheckinTimeoutSeconds);
    ASSERT_EQ(r.send(r.a, "&type=120" + id)["result"].GetInt(), 100); // started without the third
    r.server.advance(r.gameTime());
    const std::int64_t coinC = r.coin(r.c);
    auto end = r.send(r.a, "&type=130" + id + r.result(1, r.mpidA, 10, 100, game) +
                               r.result(2, r.mpidB, 10, 50, game) + r.result(3, r.mpidC, 30, 900, game));
    ASSERT_EQ(end["result"].GetInt(), 100);
    EXPECT_EQ(std::to_string(end["winner1"].GetInt64()), r.mpidA);
    EXPECT_EQ(end["winner2"].GetInt64(), 0);
    EXPECT_EQ(r.coin(r.c), coinC);
    EXPECT_EQ(r.server.scalar("SELECT mp_total FROM players WHERE id = " + std::to_string(r.c.userIdx)), 0);
}

// Each player is in one running game at a time; a game judged or abandoned frees its players.
TEST(Multiplay, APlayerIsInOneRunningGameAtATime)
{
    Room r;
    auto create = [&](GameClient& master, const std::string& first, const std::string& second) {
        return r.send(master, "&type=100&u1mid=" + first + "&u2mid=" + second + "&itemuse=0");
    };
    auto first = create(r.a, r.mpidA, r.mpidB);
    ASSERT_EQ(first["result"].GetInt(), 100);
    const std::string id = "&gameid=" + std::to_string(first["gameid"].GetInt());
    EXPECT_EQ(create(r.a, r.mpidA, r.mpidC)["result"].GetInt(), 180); // the master is busy
    r.send(r.b, "&type=200" + id + "&itemuse=0");
    EXPECT_EQ(create(r.c, r.mpidC, r.mpidB)["result"].GetInt(), 180); // a checked-in player is busy
    ASSERT_EQ(r.send(r.a, "&type=120" + id)["result"].GetInt(), 100);
    r.server.advance(r.gameTime() + r.server.config().mpEndWindowSeconds + 1);
    // Abandoned: its end is no longer taken, and its players may play again.
    EXPECT_EQ(
        r.send(r.a, "&type=130" + id + r.result(1, r.mpidA, 10, 100, first["gameid"].GetInt()))["result"]
            .GetInt(),
        160);
    auto second = create(r.c, r.mpidC, r.mpidB);
    ASSERT_EQ(second["result"].GetInt(), 100);
    const int game = second["gameid"].GetInt();
    r.send(r.b, "&type=200&gameid=" + std::to_string(game) + "&itemuse=0");
    ASSERT_EQ(r.send(r.c, "&type=120&gameid=" + std::to_string(game))["result"].GetInt(), 100);
    r.server.advance(r.gameTime() - r.server.config().mpClockToleranceSeconds); // within the tolerance
    auto end = r.send(r.c, "&type=130&gameid=" + std::to_string(game) + r.result(1, r.mpidC, 10, 100, game) +
                               r.result(2, r.mpidB, 10, 50, game));
    EXPECT_EQ(end["result"].GetInt(), 100);
    EXPECT_EQ(create(r.b, r.mpidB, r.mpidA)["result"].GetInt(), 100); // judged: free again
}

// Naming a player in a create holds nobody: a player is held only by the game they checked in to (a
// master by creating it), and a seat not taken by the check-in deadline is given up. A stranger naming a
// player in game after game (multiplayer ids are sequential) cannot keep them from their own play.
TEST(Multiplay, NamingAPlayerHoldsThemOnlyOnceTheyCheckIn)
{
    Room r;
    GameClient d = r.server.client();
    const std::string mpidD = r.mpid(d, "fourth-device");
    auto create = [&](GameClient& master, const std::string& first, const std::string& second) {
        return r.send(master, "&type=100&u1mid=" + first + "&u2mid=" + second + "&itemuse=0");
    };
    auto checkIn = [&](GameClient& player, int game) {
        return r.send(player, "&type=200&gameid=" + std::to_string(game) + "&itemuse=0")["result"].GetInt();
    };
    // A names B, who never checks in; D names B too.
    const int griefers = create(r.a, r.mpidA, r.mpidB)["gameid"].GetInt();
    ASSERT_EQ(create(d, mpidD, r.mpidB)["result"].GetInt(), 100) << "only named: B is not held";
    // B plays with C all the same.
    auto own = create(r.b, r.mpidB, r.mpidC);
    ASSERT_EQ(own["result"].GetInt(), 100) << "only named: B is not held";
    const int ownGame = own["gameid"].GetInt();
    EXPECT_EQ(checkIn(r.c, ownGame), 100);
    // Checked in now, B and C are held by their game, for check-ins and creates alike.
    EXPECT_EQ(checkIn(r.b, griefers), 180);
    EXPECT_EQ(create(r.a, r.mpidA, r.mpidC)["result"].GetInt(), 180) << "A is held by its own game";
    GameClient e = r.server.client();
    const std::string mpidE = r.mpid(e, "fifth-device");
    EXPECT_EQ(create(e, mpidE, r.mpidC)["result"].GetInt(), 180);
    // B's game is played and judged.
    ASSERT_EQ(r.send(r.b, "&type=120&gameid=" + std::to_string(ownGame))["result"].GetInt(), 100);
    r.server.advance(r.gameTime());
    auto end =
        r.send(r.b, "&type=130&gameid=" + std::to_string(ownGame) + r.result(1, r.mpidB, 10, 100, ownGame) +
                        r.result(2, r.mpidC, 10, 50, ownGame));
    ASSERT_EQ(end["result"].GetInt(), 100);
    EXPECT_EQ(std::to_string(end["winner1"].GetInt64()), r.mpidB);
    // The griefer's check-in deadline has passed: its seat for B is given up for good.
    EXPECT_EQ(checkIn(r.b, griefers), 160);
    ASSERT_EQ(r.send(r.a, "&type=120&gameid=" + std::to_string(griefers))["result"].GetInt(), 100)
        << "the game starts without B";
}

// The most a multiplayer hit deals, as the client rolls it at its best (11, each factor truncating, a
// critical doubling), by the player's element against the monster's, the booster and the strongest.
TEST(MultiplayHit, TheBestHitFollowsTheClientsRules)
{
    const struct
    {
        int player, monster, item;
        bool strongest;
        int best;
    } cases[] = {
        {0, 0, 0, false, 22}, {0, 0, 2, true, 28},  {0, 2, 0, false, 16}, {1, 4, 0, false, 18},
        {4, 1, 0, false, 24}, {1, 2, 0, false, 24}, {2, 1, 0, false, 18}, {3, 0, 0, false, 24},
        {3, 3, 0, false, 22}, {6, 5, 0, false, 18}, {2, 3, 1, true, 28},  {1, 1, 1, false, 24},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maxMultiplayHit(c.player, c.monster, c.item, c.strongest), c.best)
            << c.player << " against " << c.monster << ", item " << c.item
            << (c.strongest ? ", strongest" : "");
}

// A winner's pay within the day's caps, at their edges: 100,000 a player, 30,000 a pair.
TEST(MultiplayRewardCaps, PayWhatTheCapsLeaveAndNeverLessThanNothing)
{
    const RewardCaps caps{100000, 30000};
    const struct
    {
        std::int64_t paidToday;
        std::vector<std::int64_t> pairs;
        std::int64_t due;
    } cases[] = {
        {0, {0}, 10000},          {89999, {0}, 10000},       {95000, {0}, 5000}, {100000, {0}, 0},
        {120000, {0}, 0},         {0, {20000}, 10000},       {0, {25000}, 5000}, {0, {30000}, 0},
        {0, {0, 29000, 0}, 1000}, {96000, {0, 27000}, 3000}, {0, {31000}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewardWithinCaps(10000, c.paidToday, c.pairs, caps), c.due) << c.paidToday;
    EXPECT_EQ(dayStart(86399), 0);
    EXPECT_EQ(dayStart(86400), 86400);
    EXPECT_EQ(dayStart(1800000000), 1799971200);
}

// The farming of two accounts of one person: they take turns as master and winner, game after game. The
// pair earns its day's cap (30,000) and then nothing, until the next day.
TEST(MultiplayFarming, TwoAccountsAlternatingWinsStopAtTheDaysCap)
{
    Room r;
    r.server.advance(86400 - r.server.now() % 86400); // midnight: the whole day ahead
    const std::int64_t startA = r.coin(r.a), startB = r.coin(r.b);
    std::vector<std::int64_t> paid;
    for (int game = 0; game < 8; ++game) {
        const bool aMasters = game % 2 == 0;
        const std::int64_t before = r.coin(aMasters ? r.a : r.b);
        auto end = aMasters ? r.play(r.a, r.mpidA, r.b, r.mpidB, 300, 1)
                            : r.play(r.b, r.mpidB, r.a, r.mpidA, 300, 1);
        ASSERT_EQ(end["result"].GetInt(), 100) << "game " << game;
        EXPECT_EQ(std::to_string(end["winner1"].GetInt64()), aMasters ? r.mpidA : r.mpidB);
        paid.push_back(r.coin(aMasters ? r.a : r.b) - before);
    }
    EXPECT_EQ(paid, (std::vector<std::int64_t>{10000, 10000, 10000, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.coin(r.a) - startA + r.coin(r.b) - startB, 30000) << "8 games: 80,000 without the cap";
    EXPECT_EQ(r.server.scalar("SELECT sum(mp_win) FROM players"), 8) << "the wins still count";
    r.server.advance(86400);
    r.a.login("master-device"); // a day's session has run out
    r.b.login("second-device");
    const std::int64_t before = r.coin(r.a);
    ASSERT_EQ(r.play(r.a, r.mpidA, r.b, r.mpidB, 300, 1)["result"].GetInt(), 100);
    EXPECT_EQ(r.coin(r.a) - before, 10000) << "a new day";
}

// One account winning against many others meets its own cap: 100,000 a day, cut to the gold it leaves.
TEST(MultiplayFarming, OnePlayerWinningAgainstManyStopsAtItsOwnCap)
{
    Room r;
    r.server.advance(86400 - r.server.now() % 86400);
    std::vector<GameClient> others;
    std::vector<std::string> mpids;
    for (int i = 0; i < 4; ++i) {
        others.push_back(r.server.client());
        mpids.push_back(r.mpid(others.back(), "partner-" + std::to_string(i)));
    }
    r.server.execute("UPDATE players SET coin = 100000");
    r.server.execute("UPDATE players SET coin = 0 WHERE id = " + std::to_string(r.a.userIdx));
    for (int game = 0; game < 12; ++game)
        ASSERT_EQ(r.play(r.a, r.mpidA, others[static_cast<std::size_t>(game % 4)],
                         mpids[static_cast<std::size_t>(game % 4)], 300, 1)["result"]
                      .GetInt(),
                  100);
    EXPECT_EQ(r.coin(r.a), 100000) << "12 wins of 10,000";
}

// Each player's damage is held to what that player could have dealt in the game's time, at their own
// best hit: the master's claim for itself one past it refuses the whole end.
TEST(Multiplay, EachPlayersDamageIsBoundByTheGamesLengthAndTheirOwnStats)
{
    Room r;
    auto created = r.send(r.a, "&type=100&u1mid=" + r.mpidA + "&u2mid=" + r.mpidB + "&itemuse=0");
    const int game = created["gameid"].GetInt();
    const std::string id = "&gameid=" + std::to_string(game);
    r.send(r.b, "&type=200" + id + "&itemuse=0");
    r.send(r.a, "&type=120" + id);
    r.server.advance(r.gameTime());
    // Both are new players of one grade: each counts as the strongest.
    const ServerConfig& config = r.server.config();
    auto doc = r.a.post("/setflag.php", r.a.identity() + "&flag=9&key=9");
    const auto& u = doc["UserData"];
    const double autoRate = (u["cacheBaseSpd"].GetInt() + u["cacheAddedSpd"].GetInt() - 1) * 0.01 + 0.01;
    const std::int64_t hits =
        (config.mpGameSeconds + config.slackSeconds) *
            (config.tapsPerSecond + static_cast<std::int64_t>(std::ceil(std::max(0.0, autoRate)))) +
        config.slackHits;
    const int mobAttr = created["mobattr"].GetInt();
    const std::int64_t bound = hits * maxMultiplayHit(u["cacheAttr"].GetInt(), mobAttr, 0, true);
    const std::string other = r.result(2, r.mpidB, 10, 50, game);
    EXPECT_EQ(r.send(r.a, "&type=130" + id + r.result(1, r.mpidA, 40, static_cast<int>(bound + 1), game) +
                              other)["result"]
                  .GetInt(),
              940);
    EXPECT_EQ(r.server.scalar("SELECT judged FROM mp_games"), 0);
    auto end =
        r.send(r.a, "&type=130" + id + r.result(1, r.mpidA, 40, static_cast<int>(bound), game) + other);
    ASSERT_EQ(end["result"].GetInt(), 100);
    EXPECT_EQ(std::to_string(end["winner1"].GetInt64()), r.mpidA);
}

// A player suspended after checking in plays no further part: the master's end counts no damage, game or
// reward for them.
TEST(Multiplay, APlayerSuspendedAfterCheckingInEarnsNothing)
{
    Room r;
    auto created = r.send(r.a, "&type=100&u1mid=" + r.mpidA + "&u2mid=" + r.mpidB + "&itemuse=0");
    const int game = created["gameid"].GetInt();
    const std::string id = "&gameid=" + std::to_string(game);
    r.send(r.b, "&type=200" + id + "&itemuse=0");
    ASSERT_EQ(r.send(r.a, "&type=120" + id)["result"].GetInt(), 100);
    r.server.execute("INSERT INTO suspensions (player_id, since, operator_name, reason) VALUES (" +
                     std::to_string(r.b.userIdx) + ", 0, 'ada', 'farming')");
    r.server.advance(r.gameTime());
    const std::int64_t coinB = r.coin(r.b);
    auto end = r.send(r.a, "&type=130" + id + r.result(1, r.mpidA, 10, 20, game) +
                               r.result(2, r.mpidB, 40, 300, game));
    ASSERT_EQ(end["result"].GetInt(), 100);
    EXPECT_EQ(end["winner1"].GetInt64(), 0) << "alone, the master wins nothing either";
    EXPECT_EQ(r.coin(r.b), coinB);
    EXPECT_EQ(r.server.scalar("SELECT mp_total FROM players WHERE id = " + std::to_string(r.b.userIdx)), 0);
}
