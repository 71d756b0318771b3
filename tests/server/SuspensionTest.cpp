// A player an operator has suspended: every request, of every endpoint the game calls, gets the one
// refusal 904 in that endpoint's reply form, and none of them changes anything.
#include "ServerFixture.h"

#include "Endpoints.h"
#include "PercentCodec.h"
#include "Scramble.h"

#include <gtest/gtest.h>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

// What any request of the player could change: the row, and the rows it owns.
std::vector<std::int64_t> stateOf(ServerFixture& server, int id)
{
    const std::string player = std::to_string(id);
    std::vector<std::int64_t> state;
    for (const char* column :
         {"coin", "hearts", "heart_changed", "abpotion", "roulette_ticket", "ruby", "stage", "battled",
          "weekly_score", "mp_total", "name_changes", "push_enabled", "saved"})
        state.push_back(
            server.scalar(std::string("SELECT ") + column + " FROM players WHERE id = " + player));
    for (const char* table :
         {"ledger", "sessions", "mail", "battles", "battle_reports", "flags", "mp_players", "reward_txids"})
        state.push_back(
            server.scalar(std::string("SELECT count(*) FROM ") + table + " WHERE player_id = " + player));
    state.push_back(server.scalar("SELECT count(*) FROM mp_games"));
    state.push_back(server.scalar("SELECT coalesce(sum(enemy_hp), 0) FROM battles"));
    return state;
}

} // namespace

TEST(Suspension, EveryRequestOfASuspendedPlayerIsRefusedAndChangesNothing)
{
    ServerFixture server;
    GameClient c = server.client();
    c.login("suspended-device");
    c.post("/buyequip.php", c.identity() + "&type=0");
    ASSERT_EQ(c.post("/battle_v2.php", c.identity())["result"].GetInt(), 100); // a fight in progress
    server.execute("INSERT INTO suspensions (player_id, since, operator_name, reason) VALUES (" +
                   std::to_string(c.userIdx) + ", 0, 'ada', 'farming')");
    server.advance(3600); // whatever time would bring (battle tickets) is not brought either

    const std::vector<std::int64_t> before = stateOf(server, c.userIdx);
    for (const Endpoint& endpoint : allEndpoints()) {
        const std::string path = endpoint.path;
        std::string body = c.identity() + "&type=100&slot=0&hit=1&dmg=1&earned=1&check=x";
        if (endpoint.identity == Identity::Login)
            body = "userid=EMPTY&useridx=" + std::to_string(c.userIdx) + "&guestid=" + c.guestId +
                   "&key=" + encode(scrambleWithByte("EMPTY", 167)) +
                   "&usertype=0&verm=1&vern=0&verb=0&pushkey=&pushenabled=1";
        const std::string raw = c.postRaw(path, body);
        const std::string text =
            endpoint.form == ReplyForm::Plain ? raw : percentDecode(raw).value_or("(not percent-encoded)");
        EXPECT_EQ(text, "{\"result\":904}") << path;
    }
    EXPECT_EQ(stateOf(server, c.userIdx), before);

    server.execute("DELETE FROM suspensions");
    EXPECT_EQ(c.post("/battle_v2.php", c.identity())["result"].GetInt(), 100)
        << "restored, the player plays on";
}
