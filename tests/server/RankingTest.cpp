// The ranks the main screen and the rankings popup show, as players change them through the game.
#include "ServerFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

rapidjson::Document summary(GameClient& c)
{
    return c.post("/ranking_simple.php", "useridx=" + std::to_string(c.userIdx));
}

} // namespace

// Three players with one, two and three pieces, and one with none: the power ranks follow the pieces
// bought, the player without power is unranked, and the board lists the three best first; a purchase
// moves a player up at once, on the next question.
TEST(Ranking, PowerRanksFollowWhatPlayersBuyAndTheBoardListsTheBestFirst)
{
    ServerFixture server;
    std::vector<GameClient> players;
    for (int p = 0; p < 4; ++p) {
        players.push_back(server.client());
        players.back().login("ranked-" + std::to_string(p));
    }
    server.execute("UPDATE players SET coin = 100000000");
    auto buy = [&](GameClient& c, int kind) {
        ASSERT_EQ(
            c.post("/buyequip.php", c.identity() + "&type=" + std::to_string(kind))["buyequip"]["success"]
                .GetInt(),
            0);
    };
    for (int p = 0; p < 3; ++p)
        for (int kind = 5; kind <= 5 + p; ++kind) // armour, shield, helmet
            buy(players[static_cast<std::size_t>(p)], kind);

    for (int asked = 0; asked < 10; ++asked) { // the same answers before and after the index is made
        for (int p = 0; p < 4; ++p) {
            auto reply = summary(players[static_cast<std::size_t>(p)]);
            ASSERT_EQ(reply["result"].GetInt(), 100);
            EXPECT_EQ(reply["ranking"]["myrank_power"].GetInt(), p == 3 ? 0 : 3 - p) << "player " << p;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    buy(players[0], 0);
    buy(players[0], 1);
    buy(players[0], 2);
    EXPECT_EQ(summary(players[0])["ranking"]["myrank_power"].GetInt(), 1);
    EXPECT_EQ(summary(players[2])["ranking"]["myrank_power"].GetInt(), 2);

    auto board = players[3].post("/rankingn.php",
                                 "useridx=" + std::to_string(players[3].userIdx) + "&language=en", true);
    ASSERT_EQ(board["result"].GetInt(), 100);
    const auto& rows = board["ranking"]["power"];
    ASSERT_EQ(rows.Size(), 3u);
    EXPECT_EQ(std::string(rows[0]["name"].GetString()),
              "Lord " + std::to_string(10000000 + players[0].userIdx));
    EXPECT_EQ(std::string(rows[1]["name"].GetString()),
              "Lord " + std::to_string(10000000 + players[2].userIdx));
    EXPECT_GT(rows[0]["score"].GetInt(), rows[1]["score"].GetInt());
    EXPECT_GT(rows[1]["score"].GetInt(), rows[2]["score"].GetInt());
    EXPECT_EQ(board["ranking"]["myrank_power"].GetInt(), 0);
}
