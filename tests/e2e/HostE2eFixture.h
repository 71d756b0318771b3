#pragma once

// The fixture of the host's end-to-end tests: each test with its own server on
// a free 127.0.0.1 port, database, profile and folder, and the host's runs
// bounded, their output kept for the failure message.
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Process.h"
#include "Scramble.h"

namespace fs = std::filesystem;

struct HostRun
{
    int status = -1;
    std::string output;
};

class HostE2eTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("anvilcrest-e2e-" + std::to_string(getpid()) + "-" +
                                           test->test_suite_name() + "-" + test->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        profile = dir / "profile";
        startServer();
    }

    // Each start takes a new free port; the database stays. `settings` may name a copy of the
    // game's settings whose server rules differ (the tables stay the game's own). With `redis` the
    // server has its rooms there.
    void startServer(const std::string& settings = ANVIL_SETTINGS, const std::string& redis = {})
    {
        port = freePort();
        std::vector<std::string> argv{ANVIL_SERVER,
                                      "--listen",
                                      "127.0.0.1:" + std::to_string(port),
                                      "--admin-listen",
                                      "127.0.0.1:0",
                                      "--db",
                                      (dir / "server.sqlite").string(),
                                      "--config",
                                      settings,
                                      "--data",
                                      fs::path(ANVIL_SETTINGS).parent_path().string(),
                                      "--stores",
                                      ANVIL_STORES_FILE};
        if (!redis.empty())
            argv.insert(argv.end(), {"--rooms", redis});
        server = std::make_unique<Process>(argv, dir.string(), (dir / "server.log").string());
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(10 * timeScale());
        while (!accepts(port) && std::chrono::steady_clock::now() < deadline && !server->waitFor(0.05)) {
        }
        ASSERT_TRUE(accepts(port)) << "the server did not come up:\n" << readFile(dir / "server.log");
    }

    void TearDown() override
    {
        server.reset();
        if (!HasFailure())
            fs::remove_all(dir);
    }

    // Plays `scenario` in the host (headless unless `launcher` says otherwise;
    // no scenario at all when it is empty); the run is bounded and its output
    // kept for the failure message.
    HostRun runHost(const std::string& scenario, std::vector<std::string> launcher = {})
    {
        std::vector<std::string> argv = std::move(launcher);
        if (argv.empty())
            argv = {ANVIL_HOST, "--headless"};
        const std::vector<std::string> options = {"--server",         "127.0.0.1:" + std::to_string(port),
                                                  "--profile",        profile.string(),
                                                  "--client-target",  clientTarget,
                                                  "--language",       "en",
                                                  "--google-play-id", "e2e-player",
                                                  "--shots",          (dir / "shots").string()};
        argv.insert(argv.end(), options.begin(), options.end());
        if (clientTarget != "0") // only the free Google Play edition waits for the Mojise check (login.txt)
            argv.insert(argv.end(), {"--let", "mojise_wait=0.02"});
        for (const std::string& let : lets)
            argv.insert(argv.end(), {"--let", let});
        if (!scenario.empty())
            argv.insert(argv.end(), {"--script", scenario});
        return runArgv(argv);
    }

    // Runs the host with exactly `argv`, bounded; its output is kept for the failure message.
    HostRun runArgv(const std::vector<std::string>& argv, double seconds = 45)
    {
        const std::string log = (dir / ("host-" + std::to_string(++runs) + ".log")).string();
        HostRun run;
        {
            Process host(argv, dir.string(), log);
            auto status = host.waitFor(seconds);
            run.status = status ? *status : host.stop();
            if (!status)
                ADD_FAILURE() << "the host did not finish within " << seconds << " s";
        }
        run.output = readFile(log);
        return run;
    }

    // A journey the headless demo plays too, or a scenario of these tests alone.
    std::string journey(const char* name) const { return std::string(ANVIL_JOURNEYS) + "/" + name; }
    std::string scenario(const char* name) const { return std::string(ANVIL_E2E_SCENARIOS) + "/" + name; }

    // The save file of the profile, unscrambled.
    rapidjson::Document saveFile() const
    {
        rapidjson::Document settings;
        settings.Parse(readFile(ANVIL_SETTINGS).c_str());
        const auto key = static_cast<uint8_t>(settings["scramble_key_byte"].GetInt());
        rapidjson::Document save;
        save.Parse(anvilserver::scrambleWithByte(readFile(dir / "profile" / "userinfo.json"), key).c_str());
        return save;
    }

    // The players the server has registered: guest id → index. The server is
    // stopped first, so everything it accepted is in the database file.
    std::vector<std::pair<std::string, int>> registeredPlayers()
    {
        EXPECT_EQ(server->stop(), 0) << readFile(dir / "server.log");
        std::vector<std::pair<std::string, int>> players;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((dir / "server.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* query = nullptr;
            sqlite3_prepare_v2(db, "SELECT guest_id, id FROM players ORDER BY id", -1, &query, nullptr);
            while (query && sqlite3_step(query) == SQLITE_ROW)
                players.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)),
                                     sqlite3_column_int(query, 1));
            sqlite3_finalize(query);
        }
        sqlite3_close(db);
        return players;
    }

    // The rows `sql` selects from the server's database, columns joined by "|". Called once the
    // server has stopped, so that everything it accepted is in the database file.
    std::vector<std::string> rows(const char* sql) const
    {
        std::vector<std::string> out;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((dir / "server.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* query = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &query, nullptr);
            while (query && sqlite3_step(query) == SQLITE_ROW) {
                std::string row;
                for (int c = 0; c < sqlite3_column_count(query); ++c)
                    row += (c ? "|" : "") +
                           std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, c)));
                out.push_back(row);
            }
            sqlite3_finalize(query);
        }
        sqlite3_close(db);
        return out;
    }

    fs::path dir;
    fs::path profile; // the player's folder in the next runHost, dir/profile unless a test says otherwise
    std::string clientTarget = "0"; // the store build the host plays, the free Google Play edition
    std::vector<std::string> lets;  // NAME=VALUE of the scenario's values in the next runHost
    int port = 0;
    int runs = 0;
    std::unique_ptr<Process> server;
};

// Every label text in a scene dump, depth first.
inline void collectTexts(const rapidjson::Value& node, std::vector<std::string>& texts)
{
    if (node.HasMember("content") && node["content"].IsString())
        texts.emplace_back(node["content"].GetString());
    if (node.HasMember("children") && node["children"].IsArray())
        for (const rapidjson::Value& child : node["children"].GetArray())
            collectTexts(child, texts);
}

inline std::vector<std::string> dumpedTexts(const fs::path& file)
{
    rapidjson::Document tree;
    tree.Parse(readFile(file).c_str());
    std::vector<std::string> texts;
    if (tree.IsObject())
        collectTexts(tree, texts);
    return texts;
}

inline bool contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}
