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

#include "HostE2eFixture.h"
#include "Process.h"
#include "ThrowAwayRedis.h"

namespace {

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

namespace {

// A number as the gold counter writes it, with thousands separators.
std::string withCommas(const std::string& digits)
{
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

} // namespace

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

    const std::string counter = withCommas(coin);
    EXPECT_TRUE(contains(dumpedTexts(dir / "shots" / "main.json"), counter))
        << "the gold counter shows the new total " << counter;
    const std::vector<std::string> rankings = dumpedTexts(dir / "shots" / "rankings.json");
    EXPECT_TRUE(contains(rankings, "Rank.1")) << "the player leads the power board";
    EXPECT_TRUE(contains(rankings, name + " ")) << name;
    for (const char* shot : {"coupon.png", "mailbox.png", "rankings.png"})
        EXPECT_TRUE(fs::exists(dir / "shots" / shot)) << shot;
}

// The coin shop through the desktop store of each store build, as the phone's build has it: Google Play's
// signed purchase data, the App Store's signed transaction. It reaches the server through the game
// untouched and the gold is credited once; then the store refunds it with its own notice to the server,
// which takes the gold back, and the counter shows it after the game's next request.
TEST_F(HostE2eTest, APackBoughtThroughEachStoreCreditsOnceAndItsRefundTakesItBack)
{
    const fs::path script = dir / "buy.txt";
    std::ofstream(script) << "include " << journey("first-session.txt") << "\ninclude " << journey("shop.txt")
                          << "\ninclude " << journey("refund.txt") << "\nquit 0\n";
    const std::pair<const char*, const char*> builds[] = {{"0", "Playmoor"}, {"9", "Applewood"}};
    for (const auto& [target, kingdom] : builds) {
        clientTarget = target;
        lets = {std::string("kingdom=") + kingdom}; // a name is taken once
        profile = dir / (std::string("profile-") + target);
        HostRun run = runHost(script.string());
        ASSERT_EQ(run.status, 0) << run.output;
        // The server has judged the receipt: nothing is kept for the next start.
        for (const auto& entry : fs::directory_iterator(profile))
            EXPECT_FALSE(entry.path().filename().string().starts_with("receipt-")) << entry.path();
        fs::rename(dir / "shots" / "refunded.json",
                   dir / "shots" / (std::string("refunded-") + target + ".json"));
    }
    EXPECT_TRUE(fs::exists(dir / "shots" / "shop.png"));
    ASSERT_EQ(server->stop(), 0) << readFile(dir / "server.log");

    EXPECT_EQ(rows("SELECT store, price FROM receipts ORDER BY player_id"),
              (std::vector<std::string>{"google-play|3000", "app-store|3000"}));
    EXPECT_EQ(rows("SELECT delta FROM ledger WHERE reason = 'store'"),
              (std::vector<std::string>{"60000", "60000"}));
    EXPECT_EQ(rows("SELECT count(*) FROM charge_refusals"), std::vector<std::string>{"0"});
    EXPECT_EQ(rows("SELECT source, coin_taken, debt_added FROM refunds ORDER BY player_id"),
              (std::vector<std::string>{"Google Play notice|60000|0", "App Store notice|60000|0"}));
    EXPECT_EQ(rows("SELECT delta FROM ledger WHERE reason = 'refund'"),
              (std::vector<std::string>{"-60000", "-60000"}));
    EXPECT_EQ(rows("SELECT count(*) FROM players p WHERE coin = (SELECT sum(delta) FROM ledger WHERE "
                   "player_id = p.id)"),
              std::vector<std::string>{"2"});
    // Each player's counter shows the server's gold after the refund and the video's gold.
    const std::vector<std::string> coins = rows("SELECT coin FROM players ORDER BY id");
    ASSERT_EQ(coins.size(), 2u);
    for (std::size_t i = 0; i < coins.size(); ++i) {
        const std::string counter = withCommas(coins[i]);
        const fs::path dump = dir / "shots" / (std::string("refunded-") + builds[i].first + ".json");
        EXPECT_TRUE(contains(dumpedTexts(dump), counter))
            << builds[i].first << ": the counter shows " << counter;
    }
}

// A receipt altered after the store signed it (the dearest pack claimed with the cheapest's signature) is
// refused with its reason, the shop says the purchase failed, and nothing is credited.
TEST_F(HostE2eTest, AnAlteredReceiptIsRefusedAndCreditsNothing)
{
    const fs::path script = dir / "forged.txt";
    std::ofstream(script) << "include " << journey("first-session.txt") << "\ninclude "
                          << journey("forged-purchase.txt") << "\nquit 0\n";
    HostRun run = runHost(script.string());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(dumpedTexts(dir / "shots" / "forged.json"), "Failed to purchase"));
    ASSERT_EQ(server->stop(), 0) << readFile(dir / "server.log");
    EXPECT_EQ(rows("SELECT store, result, reason FROM charge_refusals"),
              std::vector<std::string>{
                  "google-play|970|the signature does not verify under the app's licence key"});
    EXPECT_EQ(rows("SELECT count(*) FROM receipts"), std::vector<std::string>{"0"});
    EXPECT_EQ(rows("SELECT count(*) FROM ledger WHERE reason = 'store'"), std::vector<std::string>{"0"});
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

// Alone in a quick game: the game says it is looking for players, the back key gives up, and a
// second wait runs out by itself with its message; each time the host leaves the server's queue.
TEST_F(HostE2eTest, WaitingForPlayersCanBeCancelledAndRunsOutWithAMessage)
{
    ThrowAwayRedis redis(dir / "redis");
    ASSERT_FALSE(redis.uri().empty()) << readFile(dir / "redis.log");
    startServer(ANVIL_SETTINGS, redis.uri());
    // The game waits 5 s here instead of a minute.
    HostRun run = runHost(journey("multiplayer-wait.txt"),
                          {ANVIL_HOST, "--headless", "--room-wait", "5", "--let", "wait_over=6"});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* shot : {"room-wait.png", "room-wait-over.png"})
        EXPECT_TRUE(fs::exists(dir / "shots" / shot)) << shot;
    size_t leaves = 0;
    for (size_t at = run.output.find("GooglePlay_Multiplay_LeaveGame() = 1"); at != std::string::npos;
         at = run.output.find("GooglePlay_Multiplay_LeaveGame() = 1", at + 1))
        ++leaves;
    EXPECT_EQ(leaves, 2u) << "the host was asked to stop looking once each time";
    EXPECT_EQ(run.output.find("ExitGame"), std::string::npos) << "the back key only gave up waiting";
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
        {"recording\nseed 7\nclock 1798000000\nframes 12\ntap 640 36",
         "bad.txt: line 5: tap 640 36: the recording is cut off"},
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
    // A picture an earlier session saved stays: the window's numbers go on past it.
    fs::create_directories(shots);
    std::ofstream(shots / "window-1.png") << "an earlier session's picture";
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

    EXPECT_EQ(readFile(shots / "window-1.png"), "an earlier session's picture");
    const char* steps[] = {"main", "note", "quit-question"};
    for (int i = 0; i < 3; ++i) {
        const fs::path shot = shots / ("window-" + std::to_string(i + 2) + ".png");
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
