// The desktop host against the reference server, as a player meets them: a
// headless launch that logs in, a second launch as the same player, the
// scenario runner's failures, and the window under Xvfb.
#include <sqlite3.h>
#include <unistd.h>

#include <SDL_image.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "Process.h"
#include "Scramble.h"

namespace fs = std::filesystem;

namespace {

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
        dir = fs::temp_directory_path() / ("anvilcrest-e2e-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        startServer();
    }

    // Each start takes a new free port; the database stays. `settings` may name a copy of the
    // game's settings whose server rules differ (the tables stay the game's own).
    void startServer(const std::string& settings = ANVIL_SETTINGS)
    {
        port = freePort();
        server = std::make_unique<Process>(
            std::vector<std::string>{
                ANVIL_SERVER, "--listen", "127.0.0.1:" + std::to_string(port), "--admin-listen",
                "127.0.0.1:0", "--db", (dir / "server.sqlite").string(), "--config", settings, "--data",
                fs::path(ANVIL_SETTINGS).parent_path().string(), "--store-key", ANVIL_STORE_PUBLIC_KEY},
            dir.string(), (dir / "server.log").string());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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
                                                  "--profile",        (dir / "profile").string(),
                                                  "--client-target",  "0",
                                                  "--language",       "en",
                                                  "--google-play-id", "e2e-player",
                                                  "--shots",          (dir / "shots").string()};
        argv.insert(argv.end(), options.begin(), options.end());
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
    int port = 0;
    int runs = 0;
    std::unique_ptr<Process> server;
};

TEST_F(HostE2eTest, NewPlayerLogsInAndTheSaveFileCarriesTheServersIndex)
{
    HostRun run = runHost(journey("login.txt"));
    ASSERT_EQ(run.status, 0) << run.output;

    const auto players = registeredPlayers();
    ASSERT_EQ(players.size(), 1u) << "the login registers exactly one player";
    EXPECT_EQ(players[0].first, readFile(dir / "profile" / "guest_key.txt"));

    rapidjson::Document save = saveFile();
    ASSERT_TRUE(save.IsObject() && save.HasMember("UserData")) << "userinfo.json is not the save document";
    EXPECT_EQ(save["UserData"]["useridx"].GetInt(), players[0].second);
    EXPECT_TRUE(fs::file_size(dir / "shots" / "title.png") > 0);
}

TEST_F(HostE2eTest, SecondLaunchLogsInAsTheSamePlayer)
{
    ASSERT_EQ(runHost(journey("login.txt")).status, 0);
    const auto first = registeredPlayers();
    startServer();
    HostRun second = runHost(journey("login.txt"));
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(registeredPlayers(), first) << "the second launch must not register another player";
    EXPECT_EQ(saveFile()["UserData"]["useridx"].GetInt(), first.at(0).second);
}

// The first session as a player plays it: through the tutorial (naming the
// kingdom), buying the sword and upgrading it; the server's books show it all.
TEST_F(HostE2eTest, NewPlayerNamesTheKingdomBuysTheSwordAndUpgradesIt)
{
    HostRun run = runHost(journey("first-session.txt"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("TouchOn from endEffect"), std::string::npos)
        << "the upgrade's effect never ended:\n"
        << run.output;
    ASSERT_EQ(server->stop(), 0) << readFile(dir / "server.log");

    EXPECT_EQ(rows("SELECT name, tutorial_done FROM players"), std::vector<std::string>{"Ravenmoor|1"});
    // Gold moved exactly three times: the starting purse, the sword, one upgrade.
    std::vector<std::string> ledger = rows("SELECT reason, delta < 0 FROM ledger ORDER BY id");
    EXPECT_EQ(ledger, (std::vector<std::string>{"start|0", "buyequip|1", "upgrade|1"}));
    std::vector<std::string> balance = rows("SELECT coin = (SELECT sum(delta) FROM ledger) FROM players");
    EXPECT_EQ(balance, std::vector<std::string>{"1"});
    std::vector<std::string> sword = rows("SELECT level >= 1 FROM items WHERE kind = 0");
    EXPECT_EQ(sword, std::vector<std::string>{"1"}) << "the sword must be owned";
    for (const char* shot : {"title.png", "main.png", "hammer.png", "upgrade.png"})
        EXPECT_TRUE(fs::exists(dir / "shots" / shot)) << shot;
}

// Every label text in a scene dump, depth first.
void collectTexts(const rapidjson::Value& node, std::vector<std::string>& texts)
{
    if (node.HasMember("content") && node["content"].IsString())
        texts.emplace_back(node["content"].GetString());
    if (node.HasMember("children") && node["children"].IsArray())
        for (const rapidjson::Value& child : node["children"].GetArray())
            collectTexts(child, texts);
}

std::vector<std::string> dumpedTexts(const fs::path& file)
{
    rapidjson::Document tree;
    tree.Parse(readFile(file).c_str());
    std::vector<std::string> texts;
    if (tree.IsObject())
        collectTexts(tree, texts);
    return texts;
}

bool contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The side screens after a first session: the operator's coupon is redeemed
// in the settings, its gold arrives in the mailbox and is received, the
// counter rolls to the new total, and the rankings list the player.
TEST_F(HostE2eTest, ACouponsGoldArrivesByMailAndThePlayerIsRanked)
{
    Process admin({ANVIL_SERVER, "admin", "--db", (dir / "server.sqlite").string(), "--config",
                   ANVIL_SETTINGS, "coupon", "--code", "ANVILWINTER2026", "--event", "Winter", "--item", "1",
                   "--count", "25000"},
                  dir.string(), (dir / "admin.log").string());
    ASSERT_EQ(admin.waitFor(20).value_or(-1), 0) << readFile(dir / "admin.log");

    const fs::path script = dir / "side-screens.txt";
    std::ofstream(script) << "include " << journey("first-session.txt") << "\n"
                          << "include " << journey("coupon.txt") << "\n"
                          << "include " << journey("mailbox.txt") << "\n"
                          << "dump main.json\n"
                          << "include " << journey("rankings.txt") << "\n"
                          << "quit 0\n";
    HostRun run = runHost(script.string());
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(server->stop(), 0) << readFile(dir / "server.log");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir / "server.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    auto single = [db](const char* sql) {
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &query, nullptr);
        std::string value = query && sqlite3_step(query) == SQLITE_ROW && sqlite3_column_text(query, 0)
                                ? reinterpret_cast<const char*>(sqlite3_column_text(query, 0))
                                : "(none)";
        sqlite3_finalize(query);
        return value;
    };
    EXPECT_EQ(single("SELECT count(*) FROM coupon_uses WHERE code = 'ANVILWINTER2026'"), "1");
    EXPECT_EQ(single("SELECT delta FROM ledger WHERE reason = 'mail'"), "25000")
        << "the coupon's gold came by mail";
    EXPECT_EQ(single("SELECT count(*) FROM mail WHERE received = 0"), "0") << "everything was received";
    const std::string coin = single("SELECT coin FROM players");
    const std::string name = single("SELECT name FROM players");
    sqlite3_close(db);

    std::string counter = coin; // with thousands separators, as the counter writes it
    for (size_t at = counter.size(); at > 3; at -= 3)
        counter.insert(at - 3, ",");
    EXPECT_TRUE(contains(dumpedTexts(dir / "shots" / "main.json"), counter))
        << "the gold counter shows the new total " << counter;
    const std::vector<std::string> rankings = dumpedTexts(dir / "shots" / "rankings.json");
    EXPECT_TRUE(contains(rankings, "Rank.1")) << "the player leads the power board";
    EXPECT_TRUE(contains(rankings, name + " ")) << name;
    for (const char* shot : {"coupon.png", "mailbox.png", "rankings.png"})
        EXPECT_TRUE(fs::exists(dir / "shots" / shot)) << shot;
}

// The coin shop through the simulated store: the receipt the store signed
// reaches the server through the game untouched, and the gold is credited once.
TEST_F(HostE2eTest, BuyingAPackCreditsTheGoldOnce)
{
    const fs::path script = dir / "buy.txt";
    std::ofstream(script) << "include " << journey("first-session.txt") << "\ninclude " << journey("shop.txt")
                          << "\nquit 0\n";
    HostRun run = runHost(script.string());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(dir / "shots" / "shop.png"));
    ASSERT_EQ(server->stop(), 0) << readFile(dir / "server.log");

    EXPECT_EQ(rows("SELECT delta FROM ledger WHERE reason = 'store'"), std::vector<std::string>{"60000"});
    EXPECT_EQ(rows("SELECT price FROM receipts"), std::vector<std::string>{"3000"});
    EXPECT_EQ(rows("SELECT coin = (SELECT sum(delta) FROM ledger) FROM players"),
              std::vector<std::string>{"1"});
    // The server has judged the receipt: nothing is kept for the next start.
    for (const auto& entry : fs::directory_iterator(dir / "profile"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("receipt-")) << entry.path();
}

TEST_F(HostE2eTest, CancellingAPurchaseShowsTheCancellationAndCreditsNothing)
{
    const fs::path script = dir / "cancel.txt";
    std::ofstream(script) << "include " << journey("first-session.txt") << "\n"
                          << "tap 417 680\n"
                             "wait-log TouchOff from CoinShopCallback 10\n"
                             "frames 10\n"
                             "tap 765 467\n"
                             "wait-log PurchaseItem(3000) 10\n"
                             "purchase-fail 799\n"
                             "wait-visible 43123 10\n"
                             "dump cancelled.json\n"
                             "quit 0\n";
    HostRun run = runHost(script.string());
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string scene = readFile(dir / "shots" / "cancelled.json");
    EXPECT_NE(scene.find("Canceled to purchase."), std::string::npos) << scene;
    ASSERT_EQ(server->stop(), 0) << readFile(dir / "server.log");
    EXPECT_EQ(rows("SELECT count(*) FROM receipts"), std::vector<std::string>{"0"});
    EXPECT_EQ(rows("SELECT count(*) FROM ledger WHERE reason = 'store'"), std::vector<std::string>{"0"});
}

// The first dungeon after the first session: the goblin falls to a tap, the
// victory dialog, two more waves, the dungeon-complete dialog; the server
// credited exactly the gold the client counted for its hits, and the reward.
TEST_F(HostE2eTest, NewPlayerClearsTheFirstDungeonAndTheServerCreditsTheGoldTheClientCounted)
{
    const fs::path script = dir / "first-dungeon.txt";
    std::ofstream(script) << "include " << journey("first-session.txt") << "\ninclude "
                          << journey("battle.txt") << "\nquit 0\n";
    HostRun run = runHost(script.string());
    ASSERT_EQ(run.status, 0) << run.output;

    // What the client counted: the sums of its damage reports.
    long long hits = 0, earned = 0;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        long long hit = 0, dmg = 0, gold = 0;
        const size_t at = line.find("RequestBattleDmg hit ");
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "RequestBattleDmg hit %lld dmg %lld earned %lld", &hit, &dmg,
                        &gold) == 3) {
            hits += hit;
            earned += gold;
        }
    }
    EXPECT_EQ(hits, 3) << "one blow for each of the three waves:\n" << run.output;
    EXPECT_GT(earned, 0);
    size_t dialogs = 0;
    for (size_t at = 0; (at = run.output.find("anvilcrest: TouchOff from QuestDialogBoxBattleCloseAds",
                                              at)) != std::string::npos;
         ++at)
        ++dialogs;
    EXPECT_EQ(dialogs, 3u) << "two victories and the dungeon's end";

    ASSERT_EQ(server->stop(), 0) << readFile(dir / "server.log");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir / "server.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    auto number = [db](const char* sql) {
        sqlite3_stmt* query = nullptr;
        long long value = -1;
        sqlite3_prepare_v2(db, sql, -1, &query, nullptr);
        if (query && sqlite3_step(query) == SQLITE_ROW)
            value = sqlite3_column_int64(query, 0);
        sqlite3_finalize(query);
        return value;
    };
    EXPECT_EQ(number("SELECT sum(delta) FROM ledger WHERE reason = 'battle'"), earned);
    EXPECT_EQ(number("SELECT sum(delta) FROM ledger WHERE reason = 'dungeon'"), 1500);
    EXPECT_EQ(number("SELECT cleared FROM players"), 1);
    EXPECT_EQ(number("SELECT count(*) FROM battles"), 0) << "the dungeon is over";
    EXPECT_EQ(number("SELECT coin = (SELECT sum(delta) FROM ledger) FROM players"), 1);
    sqlite3_close(db);
    for (const char* shot : {"battle.png", "victory.png", "complete.png"})
        EXPECT_TRUE(fs::exists(dir / "shots" / shot)) << shot;
}

// Colour layers a scene dump draws (each of its ancestors visible) at
// z-order `z` that cover the whole window.
int drawnFullScreenColourLayers(const rapidjson::Value& node, int z)
{
    if (!node.IsObject() || !node["visible"].GetBool())
        return 0;
    int found = std::string(node["class"].GetString()) == "LayerColor" && node["z"].GetInt() == z &&
                node["opacity"].GetInt() > 0 && node["size"][0].GetDouble() >= 1280 &&
                node["size"][1].GetDouble() >= 720;
    for (const rapidjson::Value& child : node["children"].GetArray())
        found += drawnFullScreenColourLayers(child, z);
    return found;
}

// The first dungeon played with the last battle ticket: its dungeon-complete
// dialog's OK asks for the next battle, the server says the tickets are spent
// (not that every dungeon is cleared), and closing the soldier's line leaves
// the main screen as it was before the battle: the battle's dim layer gone.
TEST_F(HostE2eTest, TheLastTicketsDungeonEndsOnAnUndimmedMainScreen)
{
    // A server whose new players get one battle ticket.
    rapidjson::Document rules;
    rules.Parse(readFile(fs::path(ANVIL_SETTINGS).parent_path() / "server.json").c_str());
    ASSERT_TRUE(rules.IsObject());
    rules["start"]["hearts"].SetInt(1);
    rapidjson::Document settings;
    settings.Parse(readFile(ANVIL_SETTINGS).c_str());
    ASSERT_TRUE(settings.IsObject());
    const std::string rulesPath = (dir / "one-ticket.json").string();
    rapidjson::Value own(rapidjson::kObjectType);
    own.AddMember("rules", rapidjson::Value(rulesPath.c_str(), settings.GetAllocator()),
                  settings.GetAllocator());
    settings.RemoveMember("reference_server");
    settings.AddMember("reference_server", own, settings.GetAllocator());
    auto write = [](const fs::path& path, const rapidjson::Document& doc) {
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        doc.Accept(writer);
        std::ofstream(path) << text.GetString();
    };
    write(rulesPath, rules);
    write(dir / "settings.json", settings);
    server.reset();
    startServer((dir / "settings.json").string());

    const fs::path script = dir / "last-ticket.txt";
    std::ofstream(script) << "include " << journey("first-session.txt") << "\ninclude "
                          << journey("battle.txt") << "\ninclude " << journey("tickets-spent.txt")
                          << "\nquit 0\n";
    HostRun run = runHost(script.string());
    ASSERT_EQ(run.status, 0) << run.output;

    rapidjson::Document scene;
    scene.Parse(readFile(dir / "shots" / "after-refusal.json").c_str());
    ASSERT_TRUE(scene.IsObject());
    EXPECT_EQ(drawnFullScreenColourLayers(scene, 6), 0)
        << "the battle's dim layer still covers the main screen";
    const std::vector<std::string> refusal = dumpedTexts(dir / "shots" / "tickets-spent.json");
    EXPECT_TRUE(std::any_of(refusal.begin(), refusal.end(), [](const std::string& text) {
        return text.starts_with("There is a limitation on battle counts!");
    })) << "the soldier names the spent tickets";
    EXPECT_FALSE(contains(refusal, "Dungeon All Cleared"));
    // Kept beside the module tests' pictures, for a look at the refusal and the screen it leaves.
    fs::create_directories(ANVIL_SCREENSHOT_DIR);
    for (const char* shot : {"tickets-spent.png", "after-refusal.png"}) {
        ASSERT_TRUE(fs::exists(dir / "shots" / shot)) << shot;
        fs::copy_file(dir / "shots" / shot,
                      fs::path(ANVIL_SCREENSHOT_DIR) / (std::string("last-ticket-") + shot),
                      fs::copy_options::overwrite_existing);
    }
}

TEST_F(HostE2eTest, AFailingStepEndsTheRunNamingTheStep)
{
    const struct
    {
        const char* script;
        const char* message;
    } cases[] = {
        {"frames 5\nwait-log a line the game never writes 1\nquit 0\n",
         "scenario failed at never.txt line 2: wait-log a line the game never writes 1"},
        // The title's start button shows once the login is through: "absent" sees it.
        {"wait-log Mojise_checkActivation() 10\nmojise 0\nabsent 1022 20\nquit 0\n",
         "scenario failed at never.txt line 3: absent 1022 20: a node with tag 1022 was drawn"},
        {"no-log Mojise_checkActivation() 10\nquit 0\n",
         "scenario failed at never.txt line 1: no-log Mojise_checkActivation() 10: the game logged"},
        // A recording whose screen a later build no longer shows there.
        {"wait-log Screen: TitleLayer 10\nscreen HeroLayer\nquit 0\n",
         "scenario failed at never.txt line 2: screen HeroLayer: expected the screen HeroLayer, the game is "
         "on "
         "TitleLayer"},
        {"server-reply 1\n",
         "never.txt line 1: server-reply 1: a recorded server reply is handed over by the "
         "replay server: run with --replay-server"},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / "never.txt") << c.script;
        HostRun run = runHost((dir / "never.txt").string());
        EXPECT_EQ(run.status, 1) << c.script;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

TEST_F(HostE2eTest, AMalformedScenarioIsRefusedBeforeTheGameStarts)
{
    std::ofstream(dir / "loop.txt") << "frames 1\ninclude bad.txt\n";
    const struct
    {
        const char* script;
        const char* message;
    } cases[] = {
        {"frames 5\ntap 640\n", "bad.txt: line 2: tap 640: expects X Y"},
        {"frames 5\ninclude missing.txt\n", "bad.txt: line 2: include missing.txt: no such file"},
        {"include loop.txt\n", "loop.txt: includes itself through"},
        {"include part.txt\n", "part.txt: line 1: tap 1 2 3 4: expects X Y [HOLD]"},
        // A recording (it has a seed) whose last line lost its end: cut off while it was written.
        {"seed 7\nclock 1798000000\nframes 12\ntap 640 36",
         "bad.txt: line 4: tap 640 36: the recording is cut off"},
        {"seed 7\nserver-reply 0\n", "bad.txt: line 2: server-reply 0: N must lie between"},
        {"screen\n", "bad.txt: line 1: screen: expects a NAME"},
    };
    std::ofstream(dir / "part.txt") << "tap 1 2 3 4\n";
    for (const auto& bad : cases) {
        std::ofstream(dir / "bad.txt") << bad.script;
        HostRun run = runHost((dir / "bad.txt").string());
        EXPECT_EQ(run.status, 2) << bad.script;
        EXPECT_NE(run.output.find(bad.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(dir / "profile" / "userinfo.json")) << "the game must not have started";
    }
}

// A Java runtime like Debian's headless JDK: this build's own with the X11
// toolkit library left out. The launcher and the VM library are copied, since
// the runtime takes the folder they are in for its home; the rest is linked.
fs::path javaWithoutWindowToolkit(const fs::path& where)
{
    const fs::path home = fs::canonical(ANVIL_JAVA).parent_path().parent_path();
    const fs::path copied[] = {"bin/java", "lib/libjli.so", "lib/server/libjvm.so"};
    const fs::path linkedFolders[] = {"lib", "lib/server"};
    for (const fs::path& file : copied) {
        fs::create_directories((where / file).parent_path());
        fs::copy_file(home / file, where / file);
    }
    for (const fs::path& folder : linkedFolders)
        for (const auto& entry : fs::directory_iterator(home / folder))
            if (entry.path().filename() != "libawt_xawt.so" &&
                !fs::exists(where / folder / entry.path().filename()))
                fs::create_symlink(entry.path(), where / folder / entry.path().filename());
    fs::create_symlink(home / "conf", where / "conf");
    return where / "bin" / "java";
}

// The host's own launcher, started by a different Java.
fs::path launcherWithJava(const fs::path& where, const fs::path& java)
{
    std::string launcher = readFile(ANVIL_HOST);
    const std::string built = "\"" + std::string(ANVIL_JAVA) + "\"";
    const auto at = launcher.find(built);
    if (at == std::string::npos)
        return {};
    launcher.replace(at, built.size(), "\"" + java.string() + "\"");
    std::ofstream(where) << launcher;
    fs::permissions(where, fs::perms::owner_all);
    return where;
}

// With nothing to play, the host says in one line why there is no window, and
// a display that is set is not called missing.
TEST_F(HostE2eTest, WithoutAWindowTheHostSaysWhy)
{
    const fs::path toolkitless =
        launcherWithJava(dir / "toolkitless-host", javaWithoutWindowToolkit(dir / "jdk"));
    ASSERT_FALSE(toolkitless.empty()) << "the launcher does not start " << ANVIL_JAVA;
    const struct
    {
        const char* what;
        std::vector<std::string> launcher;
        const char* says;
    } cases[] = {
        {"a display, a runtime without the toolkit",
         {"/usr/bin/env", "DISPLAY=:99", toolkitless.string()},
         "anvilcrest-host: no window: DISPLAY is :99 but this Java runtime has no window toolkit (no "
         "libawt_xawt.so "
         "in "},
        {"a display, a runtime told to be headless",
         {"/usr/bin/env", "DISPLAY=:99", "JAVA_TOOL_OPTIONS=-Djava.awt.headless=true", ANVIL_HOST},
         "anvilcrest-host: no window: DISPLAY is :99 but java.awt.headless is true; nothing to play\n"},
        {"no display",
         {"/usr/bin/env", "-u", "DISPLAY", ANVIL_HOST},
         "anvilcrest-host: no window (no display, or --headless) and no --script: nothing to play\nusage: "},
        {"--headless",
         {"/usr/bin/env", "DISPLAY=:99", ANVIL_HOST, "--headless"},
         "anvilcrest-host: no window (no display, or --headless) and no --script: nothing to play\nusage: "},
    };
    for (const auto& c : cases) {
        HostRun run = runHost("", c.launcher);
        EXPECT_EQ(run.status, 2) << c.what << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << "\n" << run.output;
        const bool displaySet = run.output.find("DISPLAY is :99") != std::string::npos;
        if (displaySet) {
            EXPECT_EQ(run.output.find("usage:"), std::string::npos) << c.what << "\n" << run.output;
            EXPECT_EQ(run.output.find("no display"), std::string::npos) << c.what << "\n" << run.output;
        }
        EXPECT_FALSE(fs::exists(dir / "profile" / "userinfo.json"))
            << c.what << ": the game must not have started";
    }
}

// The window as a person sees it: what it shows on the screen is the frame.
TEST_F(HostE2eTest, TheWindowTakesAClickAndShowsTheFrame)
{
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    HostRun run = runHost(scenario("window.txt"),
                          {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1600x900x24", ANVIL_HOST});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("window: touch began at 320,320"), std::string::npos) << run.output;

    SDL_Surface* frame = IMG_Load((dir / "shots" / "frame.png").c_str());
    SDL_Surface* window = IMG_Load((dir / "shots" / "window.png").c_str());
    ASSERT_TRUE(frame && window);
    SDL_Surface* a = SDL_ConvertSurfaceFormat(frame, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_Surface* b = SDL_ConvertSurfaceFormat(window, SDL_PIXELFORMAT_RGBA32, 0);
    ASSERT_EQ(a->w, b->w);
    ASSERT_EQ(a->h, b->h);
    // The same picture, up to the scaling filter: close in every colour channel on average.
    double difference = 0;
    for (int y = 0; y < a->h; ++y)
        for (int x = 0; x < a->w * 4; ++x)
            if (x % 4 != 3)
                difference += std::abs(static_cast<const uint8_t*>(a->pixels)[y * a->pitch + x] -
                                       static_cast<const uint8_t*>(b->pixels)[y * b->pitch + x]);
    EXPECT_LT(difference / (a->w * a->h * 3.0), 8.0);
    SDL_FreeSurface(a);
    SDL_FreeSurface(b);
    SDL_FreeSurface(frame);
    SDL_FreeSurface(window);
}

// The commands of a recording in order, without its frame counts and comments.
std::vector<std::string> recordedCommands(const fs::path& file)
{
    std::vector<std::string> commands;
    std::istringstream lines(readFile(file));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#' && line.rfind("frames ", 0) != 0)
            commands.push_back(line);
    return commands;
}

// `file` without its lines that start with `dropped`, and with `extra` at its end.
void rewrite(const fs::path& from, const fs::path& to, const std::string& dropped, const std::string& extra)
{
    std::istringstream lines(readFile(from));
    std::ofstream out(to);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(dropped, 0) != 0)
            out << line << "\n";
    out << extra << "\n";
}

// Recording and replaying ask for what they need before the game starts, and say what is missing.
TEST_F(HostE2eTest, ARecordingOrReplayThatCannotWorkIsRefusedNamingWhy)
{
    const std::string script = (dir / "s.txt").string();
    std::ofstream(script) << "frames 1\n";
    const std::string noReplies = (dir / "bare.txt").string();
    std::ofstream(noReplies) << "frames 1\n";
    fs::create_directories(script + ".server");
    fs::create_directories(script + ".profile");
    std::ofstream(script + ".profile/userinfo.json") << "{}";
    const std::string used = (dir / "used-profile").string();
    fs::create_directories(used);
    std::ofstream(used + "/userinfo.json") << "{}";
    const std::string fresh = (dir / "fresh-profile").string();
    const std::string host = ANVIL_HOST;
    const struct
    {
        std::vector<std::string> argv;
        std::string says;
    } cases[] = {
        {{"/usr/bin/env", "-u", "DISPLAY", host, "--record", (dir / "r.txt").string()},
         "--record needs the window; there is none"},
        {{host, "--headless", "--record", (dir / "r.txt").string()},
         "--record records a person playing in the window: not with --script or --headless"},
        {{host, "--replay-server", "--script", script},
         "--replay-server replays the --script's recorded replies"},
        {{host, "--headless", "--replay-server", "--script", script, "--server", "127.0.0.1:1"},
         "--replay-server replays the --script's recorded replies"},
        {{host, "--headless", "--replay-server", "--script", noReplies, "--profile", fresh},
         "bare.txt.server: no recorded server replies (the folder is missing)"},
        {{host, "--headless", "--replay-server", "--script", script, "--profile", used},
         "already holds files; a replay starts from the recorded profile in an empty one"},
    };
    for (const auto& c : cases) {
        HostRun run = runArgv(c.argv);
        EXPECT_EQ(run.status, 2) << c.says << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    EXPECT_EQ(readFile(used + "/userinfo.json"), "{}") << "the player's profile was overwritten";
    EXPECT_FALSE(fs::exists(fresh + "/userinfo.json")) << "the game must not have started";

    // A reply file edited into something that is no reply names itself and its line.
    std::ofstream(script + ".server/001.txt") << "GET nothing\n\n{}";
    HostRun run = runArgv({host, "--headless", "--replay-server", "--script", script, "--profile", fresh});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("001.txt: line 1: not \"METHOD /PATH STATUS\""), std::string::npos)
        << run.output;
}

// A replay whose game asks the server something else than the recorded game did
// names both, instead of answering the wrong request.
TEST_F(HostE2eTest, AReplayWhoseGameAsksAnotherRequestNamesBoth)
{
    const fs::path script = dir / "asks.txt";
    std::ofstream(script)
        << "seed 7\nclock 1798000000\nwait-log Mojise_checkActivation() 10\nmojise 0\nframes 150\n"
           "server-reply 1\nquit 0\n";
    fs::create_directories(script.string() + ".server");
    std::ofstream(script.string() + ".server/001.txt") << "POST /elsewhere.php 200\n\n{}";
    HostRun run = runArgv({ANVIL_HOST, "--headless", "--replay-server", "--script", script.string(),
                           "--profile", (dir / "profile").string(), "--language", "en"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("server-reply 1: the game asked the server for POST /ancrx_service/"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("where the recording has POST /elsewhere.php (reply 1)"), std::string::npos)
        << run.output;
}

// A tester plays in the window under Xvfb (xdotool clicks and keys: the title, an
// upgrade, a purchase in the store's dialog) with --record; the recording then
// replays headless against its recorded replies alone, to the same scene.
TEST_F(HostE2eTest, AWindowSessionRecordedUnderXvfbReplaysHeadlessToTheSameScene)
{
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    // A returning player: the window session starts on a profile and a server that know them.
    ASSERT_EQ(runHost(journey("first-session.txt")).status, 0);
    const fs::path session = dir / "session.txt";
    const std::string windowLog = (dir / "window.log").string();
    HostRun recorded =
        runArgv({"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1600x900x24", ANVIL_RECORD_SESSION, windowLog,
                 ANVIL_HOST, "--server", "127.0.0.1:" + std::to_string(port), "--profile",
                 (dir / "profile").string(), "--language", "en", "--google-play-id", "e2e-player", "--shots",
                 (dir / "shots").string(), "--record", session.string()},
                100);
    ASSERT_EQ(recorded.status, 0) << recorded.output << readFile(windowLog);

    // The file reads as the session went: what the player did, what the services and the server answered.
    const std::vector<std::string> expected = {"seed ",
                                               "clock ",
                                               "mojise 0",
                                               "screen TitleLayer",
                                               "server-reply 1",
                                               "tap 640 80 ",
                                               "screen HeroLayer",
                                               "ads-closed",
                                               "tap 471 487 ",
                                               "tap 524 40 ",
                                               "tap 417 680 ",
                                               "screen CoinShopCallback",
                                               "tap 765 467 ",
                                               "purchase-ok",
                                               "tap 640 242 ",
                                               "tap 830 589 ",
                                               "touch-down 200 420",
                                               "touch-move ",
                                               "touch-up 260 400",
                                               "expect-dump session.txt.end.json"};
    const std::vector<std::string> commands = recordedCommands(session);
    size_t at = 0;
    for (const std::string& command : commands)
        if (at < expected.size() && command.rfind(expected[at], 0) == 0)
            ++at;
    EXPECT_EQ(at, expected.size()) << "missing from the recording in order: "
                                   << (at < expected.size() ? expected[at] : "") << "\n"
                                   << readFile(session);
    // The player's credentials stay out of what a tester hands over: the guest key (which the
    // server echoes) and the session cookie.
    EXPECT_FALSE(fs::exists(session.string() + ".profile/guest_key.txt"));
    const std::string guestKey = readFile(dir / "profile" / "guest_key.txt");
    ASSERT_FALSE(guestKey.empty());
    bool keyMarked = false;
    for (const auto& file : fs::directory_iterator(session.string() + ".server")) {
        const std::string reply = readFile(file.path());
        EXPECT_EQ(reply.find(guestKey), std::string::npos) << file.path();
        EXPECT_TRUE(reply.find("anvil_session=") == std::string::npos ||
                    reply.find("anvil_session=recorded;") != std::string::npos)
            << file.path() << ": a session cookie's value was recorded";
        keyMarked = keyMarked || reply.find("{recorded-guest-key}") != std::string::npos;
    }
    EXPECT_TRUE(keyMarked) << "no reply carried the guest key: the check above proves nothing";

    const std::string recordedScene = readFile(session.string() + ".end.json");
    ASSERT_FALSE(contains(dumpedTexts(session.string() + ".end.json"), "12,345"))
        << "pick another edited gold";
    const auto replay = [&](const fs::path& script, const std::string& profile) {
        return runArgv({ANVIL_HOST, "--headless", "--replay-server", "--script", script.string(), "--profile",
                        (dir / profile).string(), "--language", "en", "--google-play-id", "e2e-player",
                        "--shots", (dir / "shots").string()});
    };
    // A copy beside the same replies and profile that dumps the scene where the recording ended.
    const auto besideSession = [&](const fs::path& copy) {
        fs::create_directory_symlink(session.string() + ".profile", copy.string() + ".profile");
    };
    const fs::path dumping = dir / "dumping.txt";
    rewrite(session, dumping, "expect-dump", "dump replayed.json");
    besideSession(dumping);
    fs::create_directory_symlink(session.string() + ".server", dumping.string() + ".server");

    HostRun first = replay(session, "replay-1");
    EXPECT_EQ(first.status, 0) << first.output;
    HostRun second = replay(dumping, "replay-2");
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(readFile(dir / "shots" / "replayed.json"), recordedScene);

    // The purchase's reply edited by hand: the replay shows the gold that reply credits, and the
    // recorded file itself says where the replay left the recorded session.
    const fs::path edited = dir / "edited.txt";
    rewrite(session, edited, "expect-dump", "dump edited.json\nexpect-dump session.txt.end.json");
    besideSession(edited);
    fs::copy(session.string() + ".server", edited.string() + ".server");
    const fs::path purchase = edited.string() + ".server/005.txt";
    std::string reply = readFile(purchase);
    ASSERT_NE(reply.find("charge_coin"), std::string::npos) << reply;
    const size_t coin = reply.find("{\"coin\":");
    ASSERT_NE(coin, std::string::npos) << reply;
    reply.replace(coin, reply.find(',', coin) - coin, "{\"coin\":12345");
    std::ofstream(purchase, std::ios::binary) << reply;
    HostRun changed = replay(edited, "replay-3");
    EXPECT_EQ(changed.status, 1) << changed.output;
    EXPECT_NE(
        changed.output.find("expect-dump session.txt.end.json: the scene differs from the recorded one"),
        std::string::npos)
        << changed.output;
    EXPECT_NE(changed.output.find("saw \"y\":255,\"color\":[255,255,255],\"content\":\"12,345\""),
              std::string::npos)
        << changed.output;
    EXPECT_NE(changed.output.find("(at frame "), std::string::npos) << changed.output;
    const std::vector<std::string> texts = dumpedTexts(dir / "shots" / "edited.json");
    EXPECT_TRUE(contains(texts, "12,345")) << "the edited reply's gold is not shown";
}

// A Korean player at the window under Xvfb: the leaderboard button shows the desktop's note, the
// back key on the main screen asks before the game ends (in the player's language); Escape and No
// return to the game, which goes on taking touches; Yes ends the run, as a success. What the window
// showed at each step goes to the build's screenshots.
TEST_F(HostE2eTest, TheWindowAsksBeforeTheGameEndsInThePlayersLanguage)
{
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    ASSERT_EQ(runHost(journey("first-session.txt")).status, 0);
    const std::string windowLog = (dir / "window.log").string();
    const fs::path shots = dir / "window-shots";
    HostRun session = runArgv(
        {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1600x900x24", ANVIL_EXIT_DIALOG_SESSION, windowLog,
         ANVIL_HOST, "--server", "127.0.0.1:" + std::to_string(port), "--profile", (dir / "profile").string(),
         "--language", "ko", "--google-play-id", "e2e-player", "--shots", shots.string()},
        100);
    const std::string log = readFile(windowLog);
    ASSERT_EQ(session.status, 0) << session.output << log;

    // Three questions, each in Korean; two answers that stay, then one that quits, and nothing after it.
    std::vector<std::string> answers;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("exit: asking the player") != std::string::npos) {
            EXPECT_NE(line.find("앤빌크레스트를 종료하시겠습니까?"), std::string::npos) << line;
            answers.push_back("asked");
        } else if (line.find("exit: the player stays") != std::string::npos) {
            answers.push_back("stays");
        } else if (line.find("exit: the player quits") != std::string::npos) {
            answers.push_back("quits");
        }
    }
    const std::vector<std::string> expected = {"asked", "stays", "asked", "stays", "asked", "quits"};
    EXPECT_EQ(answers, expected) << log;
    EXPECT_NE(log.find("desktop note: no leaderboard here"), std::string::npos) << log;

    const char* steps[] = {"main", "note", "quit-question"};
    for (int i = 0; i < 3; ++i) {
        const fs::path shot = shots / ("window-" + std::to_string(i + 1) + ".png");
        SDL_Surface* picture = IMG_Load(shot.c_str());
        ASSERT_NE(picture, nullptr) << shot;
        EXPECT_EQ(picture->w, 1280);
        SDL_FreeSurface(picture);
        fs::create_directories(ANVIL_SCREENSHOT_DIR);
        fs::copy_file(shot, fs::path(ANVIL_SCREENSHOT_DIR) / (std::string("window-") + steps[i] + "-ko.png"),
                      fs::copy_options::overwrite_existing);
    }
}

} // namespace
