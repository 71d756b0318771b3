// Four desktop hosts, each with its own profile and player, and the
// reference server play one quick multiplayer game through the room relay:
// every host ends on the result, exactly the judged winners see the win
// picture, and the server's records hold the damage each player's own label
// showed.
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPlayers = 4;

// What one host's scene showed at the result.
struct Shown
{
    bool win = false, lose = false;
    std::string ownLabel; // slot 0's label
};

// Walks the visible part of a scene dump.
void collect(const rapidjson::Value& node, const std::string& name, Shown& shown)
{
    if (!node.IsObject() || !node.HasMember("visible") || !node["visible"].GetBool())
        return;
    if (node.HasMember("content") && node["content"].IsString()) {
        const std::string content = node["content"].GetString();
        shown.win |= content == "Images/Text/mp_win.png";
        shown.lose |= content == "Images/Text/mp_lose.png";
        if (content.starts_with(name + " (Win:"))
            shown.ownLabel = content;
    }
    if (node.HasMember("children"))
        for (const auto& child : node["children"].GetArray())
            collect(child, name, shown);
}

// "Hit : N" of a player label.
long long shownDamage(const std::string& label)
{
    const size_t at = label.find("Hit : ");
    return at == std::string::npos ? -1 : std::stoll(label.substr(at + 6));
}

TEST(MultiplayE2e, FourPlayersPlayOneQuickGameAndTheServerAgreesWithTheirScreens)
{
    const fs::path dir = fs::temp_directory_path() / ("anvilcrest-e2e-multiplay-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    const int port = freePort();
    auto server = std::make_unique<Process>(
        std::vector<std::string>{ANVIL_SERVER, "--listen", "127.0.0.1:" + std::to_string(port), "--db",
                                 (dir / "server.sqlite").string(), "--config", ANVIL_SETTINGS},
        dir.string(), (dir / "server.log").string());
    const int roomPort = freePort();
    auto relay = std::make_unique<Process>(
        std::vector<std::string>{ANVIL_HOST, "--room-relay", "--room-port", std::to_string(roomPort)},
        dir.string(), (dir / "relay.log").string());
    const auto upBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((!accepts(port) || !accepts(roomPort)) && std::chrono::steady_clock::now() < upBy)
        server->waitFor(0.05);
    ASSERT_TRUE(accepts(port)) << readFile(dir / "server.log");
    ASSERT_TRUE(accepts(roomPort)) << readFile(dir / "relay.log");

    std::vector<std::unique_ptr<Process>> hosts;
    for (int i = 1; i <= kPlayers; ++i) {
        const std::string n = std::to_string(i);
        hosts.push_back(std::make_unique<Process>(
            std::vector<std::string>{ANVIL_HOST,
                                     "--headless",
                                     "--server",
                                     "127.0.0.1:" + std::to_string(port),
                                     "--profile",
                                     (dir / ("profile" + n)).string(),
                                     "--language",
                                     "en",
                                     "--google-play-id",
                                     "e2e-player-" + n,
                                     "--shots",
                                     (dir / ("shots" + n)).string(),
                                     "--room-port",
                                     std::to_string(roomPort),
                                     "--room-players",
                                     std::to_string(kPlayers),
                                     "--let",
                                     "kingdom=Realm" + n,
                                     "--script",
                                     std::string(ANVIL_JOURNEYS) + "/multiplayer.txt"},
            dir.string(), (dir / ("host" + n + ".log")).string()));
    }
    const auto doneBy = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    for (int i = 0; i < kPlayers; ++i) {
        const double left = std::chrono::duration<double>(doneBy - std::chrono::steady_clock::now()).count();
        auto status = hosts[static_cast<size_t>(i)]->waitFor(std::max(1.0, left));
        const fs::path log = dir / ("host" + std::to_string(i + 1) + ".log");
        ASSERT_TRUE(status) << "host " << i + 1 << " did not finish:\n" << readFile(log);
        ASSERT_EQ(*status, 0) << "host " << i + 1 << ":\n" << readFile(log);
    }
    relay.reset();

    std::map<std::string, Shown> screens;
    for (int i = 1; i <= kPlayers; ++i) {
        const std::string name = "Realm" + std::to_string(i);
        rapidjson::Document dump;
        dump.Parse(readFile(dir / ("shots" + std::to_string(i)) / "multiplayer-result.json").c_str());
        ASSERT_TRUE(dump.IsObject()) << name;
        collect(dump, name, screens[name]);
        EXPECT_NE(screens[name].win, screens[name].lose) << name << " shows exactly one result";
        EXPECT_GE(shownDamage(screens[name].ownLabel), 1) << name << ": " << screens[name].ownLabel;
    }

    ASSERT_EQ(server->stop(), 0) << readFile(dir / "server.log");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir / "server.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    auto rows = [db](const char* sql) {
        std::vector<std::vector<std::string>> table;
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &query, nullptr);
        while (query && sqlite3_step(query) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(query); ++c)
                row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, c)));
            table.push_back(row);
        }
        sqlite3_finalize(query);
        return table;
    };
    EXPECT_EQ(rows("SELECT judged FROM mp_games"), (std::vector<std::vector<std::string>>{{"1"}}))
        << "one game, judged";
    const auto seats = rows("SELECT p.name, s.damage, s.won, p.mp_win, p.mp_total FROM mp_players s "
                            "JOIN players p ON p.id = s.player_id ORDER BY s.slot");
    sqlite3_close(db);
    ASSERT_EQ(seats.size(), static_cast<size_t>(kPlayers));
    int winners = 0;
    for (const auto& seat : seats) {
        const Shown& shown = screens[seat[0]];
        EXPECT_EQ(std::stoll(seat[1]), shownDamage(shown.ownLabel)) << seat[0] << ": the server's damage";
        EXPECT_EQ(seat[2] == "1", shown.win) << seat[0] << ": won on the server, win on the screen";
        EXPECT_EQ(seat[3], seat[2]) << seat[0] << ": the record's wins";
        EXPECT_EQ(seat[4], "1") << seat[0];
        winners += seat[2] == "1";
    }
    EXPECT_EQ(winners, kPlayers / 2) << "the better half wins";
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir);
}

} // namespace
