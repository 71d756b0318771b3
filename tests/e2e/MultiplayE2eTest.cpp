// Desktop hosts, each with its own profile and player, play multiplayer games
// against the reference server in its rooms (on a throw-away Redis), on the real clock:
// four in a quick game, two in a friend's room joined from the inbox, and a
// player in the window against another host. Every host ends on its result,
// exactly the judged winners see the win picture, and the server's records hold the damage the master's
// labels showed (what it reported), which no player's own label falls short of.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Process.h"
#include "ThrowAwayRedis.h"

namespace fs = std::filesystem;

namespace {

// What one host's scene showed at the result.
struct Shown
{
    bool win = false, lose = false;
    std::map<std::string, long long> damage; // by player name, from the player labels
};

// "Hit : N" of a player label "NAME (Win:W)\nHit : N\n…", or nothing.
void readLabel(const std::string& text, Shown& shown)
{
    const size_t name = text.find(" (Win:"), hit = text.find("\nHit : ");
    if (name != std::string::npos && hit != std::string::npos)
        shown.damage[text.substr(0, name)] = std::stoll(text.substr(hit + 7));
}

// Walks the visible part of a scene dump.
void collect(const rapidjson::Value& node, Shown& shown)
{
    if (!node.IsObject() || !node.HasMember("visible") || !node["visible"].GetBool())
        return;
    if (node.HasMember("content") && node["content"].IsString()) {
        const std::string content = node["content"].GetString();
        shown.win |= content == "Images/Text/mp_win.png";
        shown.lose |= content == "Images/Text/mp_lose.png";
        readLabel(content, shown);
    }
    if (node.HasMember("children"))
        for (const auto& child : node["children"].GetArray())
            collect(child, shown);
}

using Table = std::vector<std::vector<std::string>>;

class MultiplayE2e : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("anvilcrest-e2e-multiplay-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    // One server with its rooms on a throw-away Redis, its database an SQLite file.
    void startServer()
    {
        redis = std::make_unique<ThrowAwayRedis>(dir / "redis");
        ASSERT_FALSE(redis->uri().empty()) << readFile(dir / "redis.log");
        port = freePort();
        server = std::make_unique<Process>(
            std::vector<std::string>{ANVIL_SERVER, "--listen", "127.0.0.1:" + std::to_string(port),
                                     "--admin-listen", "127.0.0.1:0", "--db",
                                     (dir / "server.sqlite").string(), "--config", ANVIL_SETTINGS, "--rooms",
                                     redis->uri()},
            dir.string(), (dir / "server.log").string());
        const auto upBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!accepts(port) && std::chrono::steady_clock::now() < upBy)
            server->waitFor(0.05);
        ASSERT_TRUE(accepts(port)) << readFile(dir / "server.log");
    }

    // `make cluster`'s deployment (tools/cluster.sh): nginx in front of three instances on a throw-away
    // PostgreSQL and Redis. The hosts play through the balancer.
    void startCluster()
    {
        server = std::make_unique<Process>(std::vector<std::string>{ANVIL_CLUSTER_SCRIPT, ANVIL_BUILD_DIR},
                                           dir.string(), (dir / "cluster.log").string());
        const std::regex ready("cluster: nginx on 127\\.0\\.0\\.1:([0-9]+) .* on PostgreSQL (\\S+), rooms");
        std::smatch found;
        std::string log;
        const auto upBy = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!std::regex_search(log = readFile(dir / "cluster.log"), found, ready) &&
               std::chrono::steady_clock::now() < upBy && !server->waitFor(0.1)) {
        }
        if (auto status = server->waitFor(0); status && *status == 3)
            GTEST_SKIP() << "no cluster here: " << log; // tools/cluster.sh: nginx or PostgreSQL is missing
        ASSERT_FALSE(found.empty()) << "the cluster did not come up:\n" << log;
        port = std::stoi(found[1]);
        clusterDatabase = found[2];
        const std::regex console("http://127\\.0\\.0\\.1:([0-9]+)/");
        const std::string consoles = log.substr(0, log.find("cluster: nginx on"));
        for (std::sregex_iterator it(consoles.begin(), consoles.end(), console), end; it != end; ++it)
            consolePorts.push_back(std::stoi((*it)[1]));
        ASSERT_EQ(consolePorts.size(), 3u) << log;
    }

    // How many of the cluster's instances said they passed room messages on (their /metrics).
    int instancesThatRelayedMessages() const
    {
        int relaying = 0;
        const std::regex out("anvilcrest_room_messages_total\\{direction=\"out\"\\} ([0-9]+)");
        for (int console : consolePorts) {
            const std::string metrics = httpGet(console, "/metrics");
            std::smatch found;
            relaying += std::regex_search(metrics, found, out) && std::stoll(found[1]) > 0;
        }
        return relaying;
    }

    void TearDown() override
    {
        server.reset(); // a cluster stops everything it started as it ends
        redis.reset();
        if (!HasFailure())
            fs::remove_all(dir);
    }

    // A headless host as player `name` (its profile, shots and log named after it) playing `script`.
    std::unique_ptr<Process> startHost(const std::string& name, const std::string& script, int players,
                                       const std::string& invite = {})
    {
        std::vector<std::string> argv{ANVIL_HOST,         "--headless",
                                      "--server",         "127.0.0.1:" + std::to_string(port),
                                      "--profile",        (dir / ("profile-" + name)).string(),
                                      "--language",       "en",
                                      "--google-play-id", "e2e-" + name,
                                      "--shots",          (dir / ("shots-" + name)).string(),
                                      "--room-players",   std::to_string(players)};
        argv.insert(argv.end(), kRoomWait.begin(), kRoomWait.end());
        if (!invite.empty())
            argv.insert(argv.end(), {"--invite", invite});
        argv.insert(argv.end(), {"--let", "kingdom=" + name, "--script", script});
        return std::make_unique<Process>(argv, dir.string(), logOf(name).string());
    }

    // Headless game time runs ahead of the real clock that the other hosts keep to while they play
    // their first sessions: the game's wait for players must outlast them.
    inline static const std::vector<std::string> kRoomWait = {"--room-wait", "600"};

    fs::path logOf(const std::string& name) const { return dir / ("host-" + name + ".log"); }

    // Waits for the host (bounded by `by`); its exit status must be 0.
    void finish(Process& host, const std::string& name, std::chrono::steady_clock::time_point by)
    {
        const double left = std::chrono::duration<double>(by - std::chrono::steady_clock::now()).count();
        auto status = host.waitFor(std::max(1.0, left));
        ASSERT_TRUE(status) << name << " did not finish:\n" << readFile(logOf(name));
        ASSERT_EQ(*status, 0) << name << ":\n" << readFile(logOf(name));
    }

    // What `name`'s screen showed at the result, with the checks that hold for every player.
    Shown shownBy(const std::string& name, size_t players)
    {
        Shown shown;
        rapidjson::Document dump;
        dump.Parse(readFile(dir / ("shots-" + name) / "multiplayer-result.json").c_str());
        EXPECT_TRUE(dump.IsObject()) << name;
        if (dump.IsObject())
            collect(dump, shown);
        EXPECT_NE(shown.win, shown.lose) << name << " shows exactly one result";
        EXPECT_EQ(shown.damage.size(), players) << name << " shows every player";
        EXPECT_GE(shown.damage[name], 1) << name;
        return shown;
    }

    bool isMaster(const std::string& name) const
    {
        return readFile(logOf(name)).find("Master : Send End") != std::string::npos;
    }

    // The server's books, once it has stopped: the games, and each seat with its player's record.
    void checkTheServersBooks(std::map<std::string, Shown>& screens)
    {
        std::string master;
        for (const auto& [name, shown] : screens)
            if (isMaster(name))
                master = master.empty() ? name : "more than one";
        ASSERT_TRUE(screens.contains(master)) << "one master: " << master;

        // A single server is stopped first, so that everything it accepted is in its database file.
        if (clusterDatabase.empty()) {
            ASSERT_EQ(server->stop(), 0) << readFile(dir / "server.log");
        }
        EXPECT_EQ(rows("SELECT judged FROM mp_games"), (Table{{"1"}})) << "one game, judged";
        const Table seats = rows("SELECT p.name, s.damage, s.won, p.mp_win, p.mp_total FROM mp_players s "
                                 "JOIN players p ON p.id = s.player_id ORDER BY s.slot");
        ASSERT_EQ(seats.size(), screens.size());
        size_t winners = 0;
        for (const auto& seat : seats) {
            ASSERT_TRUE(screens.contains(seat[0])) << seat[0];
            const Shown& shown = screens[seat[0]];
            EXPECT_EQ(std::stoll(seat[1]), screens[master].damage[seat[0]])
                << seat[0] << ": the server's damage is what the master showed";
            EXPECT_LE(std::stoll(seat[1]), shown.damage.at(seat[0]))
                << seat[0] << ": more than its own label";
            EXPECT_EQ(seat[2] == "1", shown.win) << seat[0] << ": won on the server, win on the screen";
            EXPECT_EQ(seat[3], seat[2]) << seat[0] << ": the record's wins";
            EXPECT_EQ(seat[4], "1") << seat[0];
            winners += seat[2] == "1";
        }
        EXPECT_EQ(winners, screens.size() / 2) << "the better half wins";
    }

    // What `sql` selects from the server's database, values as text (booleans as 1 or 0).
    Table rows(const char* sql) const
    {
        Table table;
        if (!clusterDatabase.empty()) {
            PGconn* db = PQconnectdb(clusterDatabase.c_str());
            PGresult* result = PQexec(db, sql);
            for (int r = 0; PQresultStatus(result) == PGRES_TUPLES_OK && r < PQntuples(result); ++r) {
                std::vector<std::string> row;
                for (int c = 0; c < PQnfields(result); ++c) {
                    const std::string value = PQgetvalue(result, r, c);
                    row.push_back(value == "t" ? "1" : value == "f" ? "0" : value);
                }
                table.push_back(row);
            }
            PQclear(result);
            PQfinish(db);
            return table;
        }
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((dir / "server.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return table;
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &query, nullptr);
        while (query && sqlite3_step(query) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(query); ++c)
                row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, c)));
            table.push_back(row);
        }
        sqlite3_finalize(query);
        sqlite3_close(db);
        return table;
    }

    std::string journey(const char* name) const { return std::string(ANVIL_JOURNEYS) + "/" + name; }

    fs::path dir;
    std::string clusterDatabase;   // the cluster's PostgreSQL, when the game is played on one
    std::vector<int> consolePorts; // its instances' operator listeners
    int port = 0;
    std::unique_ptr<ThrowAwayRedis> redis;
    std::unique_ptr<Process> server;
};

// Four players through the balancer of three instances: their room connections are spread over the
// instances, and the room, its messages and the game are one.
TEST_F(MultiplayE2e, FourPlayersPlayOneQuickGameAcrossTheClusterAndTheServerAgreesWithTheirScreens)
{
    ASSERT_NO_FATAL_FAILURE(startCluster());
    constexpr int kPlayers = 4;
    std::vector<std::unique_ptr<Process>> hosts;
    for (int i = 1; i <= kPlayers; ++i)
        hosts.push_back(startHost("Realm" + std::to_string(i), journey("multiplayer.txt"), kPlayers));
    const auto doneBy = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    for (int i = 1; i <= kPlayers; ++i)
        ASSERT_NO_FATAL_FAILURE(
            finish(*hosts[static_cast<size_t>(i - 1)], "Realm" + std::to_string(i), doneBy));

    std::map<std::string, Shown> screens;
    for (int i = 1; i <= kPlayers; ++i)
        screens["Realm" + std::to_string(i)] = shownBy("Realm" + std::to_string(i), kPlayers);
    checkTheServersBooks(screens);
    // The balancer spread the four room connections: each instance handed messages to its players.
    EXPECT_EQ(instancesThatRelayedMessages(), 3);
}

// A friend's room: one player's host opens it and invites the other player's kingdom;
// the second player joins it from the inbox of the mode menu.
TEST_F(MultiplayE2e, AFriendsRoomInvitesAndTheInboxJoinsIt)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto guest = startHost("Guest", journey("multiplayer-inbox.txt"), 2);
    // The invitation comes once the guest's main screen is up (an invitation
    // waiting at the start of a game would take it straight to the room).
    const auto upBy = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (readFile(logOf("Guest")).find("TouchOff from showTutorial") == std::string::npos &&
           std::chrono::steady_clock::now() < upBy && !guest->waitFor(0.1)) {
    }
    ASSERT_NE(readFile(logOf("Guest")).find("TouchOff from showTutorial"), std::string::npos)
        << readFile(logOf("Guest"));
    auto host = startHost("Host", journey("multiplayer-friends.txt"), 2, "Guest");
    const auto doneBy = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    ASSERT_NO_FATAL_FAILURE(finish(*host, "Host", doneBy));
    ASSERT_NO_FATAL_FAILURE(finish(*guest, "Guest", doneBy));

    std::map<std::string, Shown> screens;
    for (const char* name : {"Host", "Guest"})
        screens[name] = shownBy(name, 2);
    checkTheServersBooks(screens);
}

// A player in the window (under Xvfb, xdotool at the mouse) records a quick game
// against a headless host, the window drawing only 20 frames a second: its game
// keeps the real clock all the same, so the server judges it, and the recording
// replays twice at once to its result, with no server or room service at all.
TEST_F(MultiplayE2e, AWindowGameKeepsTheRealClockAndItsRecordingReplaysWithoutARoomService)
{
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(startServer());
    const auto doneBy = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    auto first = startHost("Window", journey("first-session.txt"), 2);
    ASSERT_NO_FATAL_FAILURE(finish(*first, "Window", doneBy));
    auto partner = startHost("Partner", journey("multiplayer.txt"), 2);
    const fs::path session = dir / "session.txt";
    Process window({"/usr/bin/env",
                    "PARTNER_LOG=" + logOf("Partner").string(),
                    "/usr/bin/xvfb-run",
                    "-a",
                    "-s",
                    "-screen 0 1600x900x24",
                    std::string(ANVIL_E2E_DIR) + "/record-multiplayer.sh",
                    logOf("Window").string(),
                    ANVIL_HOST,
                    "--server",
                    "127.0.0.1:" + std::to_string(port),
                    "--profile",
                    (dir / "profile-Window").string(),
                    "--language",
                    "en",
                    "--google-play-id",
                    "e2e-Window",
                    "--shots",
                    (dir / "shots-Window").string(),
                    "--room-players",
                    "2",
                    "--room-wait",
                    "600",
                    "--window-fps",
                    "20",
                    "--record",
                    session.string()},
                   dir.string(), (dir / "window-driver.log").string());
    ASSERT_NO_FATAL_FAILURE(finish(window, "Window", doneBy)) << readFile(dir / "window-driver.log");
    ASSERT_NO_FATAL_FAILURE(finish(*partner, "Partner", doneBy));

    // The window's scene as its recording ended is its result.
    fs::copy_file(session.string() + ".end.json", dir / "shots-Window" / "multiplayer-result.json");
    std::map<std::string, Shown> screens;
    for (const char* name : {"Window", "Partner"})
        screens[name] = shownBy(name, 2);

    // Two replays at once, each from the recording alone: no server, no room service (a replay is given
    // neither; its recording answers the game's room calls and brings the callbacks).
    std::vector<std::unique_ptr<Process>> replays;
    for (int i = 1; i <= 2; ++i)
        replays.push_back(std::make_unique<Process>(
            std::vector<std::string>{ANVIL_HOST, "--headless", "--replay-server", "--script",
                                     session.string(), "--profile",
                                     (dir / ("replay-" + std::to_string(i))).string()},
            dir.string(), (dir / ("replay-" + std::to_string(i) + ".log")).string()));
    for (int i = 1; i <= 2; ++i) {
        auto status = replays[static_cast<size_t>(i - 1)]->waitFor(120);
        EXPECT_EQ(status.value_or(-1), 0) << readFile(dir / ("replay-" + std::to_string(i) + ".log"));
    }
    checkTheServersBooks(screens);
}

} // namespace
