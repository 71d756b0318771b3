// Sessions a tester records in the window for a bug report (under Xvfb, with
// xdotool at the mouse and keys): a normal one, and one where the server
// stalled past the game's time-out and then died. Each replays headless from
// its recording alone (no server, no database), twice, to the scene the
// session ended on; a recording that is damaged, or that another build's game
// leaves, is refused with a line naming the file and what is wrong.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "HostE2eFixture.h"
#include "Process.h"

namespace {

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

std::vector<std::string> linesOf(const fs::path& file)
{
    std::vector<std::string> lines;
    std::istringstream text(readFile(file));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

void writeLines(const fs::path& file, const std::vector<std::string>& lines)
{
    std::ofstream out(file, std::ios::binary);
    for (const std::string& line : lines)
        out << line << "\n";
}

// The recording `file` with its files beside it, copied into the folder `to` (same names).
fs::path copyRecording(const fs::path& file, const fs::path& to)
{
    fs::create_directories(to);
    for (const char* beside : {"", ".server", ".profile", ".end.json"})
        fs::copy(file.string() + beside, to / (file.filename().string() + beside),
                 fs::copy_options::recursive);
    return to / file.filename();
}

// The file name of exchange `number`.
std::string exchangeFile(int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "%03d.txt", number);
    return name;
}

// The number of the recording's first exchange whose head starts with `head`, or 0.
int firstExchange(const fs::path& file, const std::string& head);

// The numbers of the recording's server-reply lines, in order.
std::vector<int> serverReplies(const fs::path& file)
{
    std::vector<int> numbers;
    for (const std::string& command : recordedCommands(file))
        if (command.rfind("server-reply ", 0) == 0)
            numbers.push_back(std::stoi(command.substr(13)));
    return numbers;
}

// The recording `file`'s exchange `number`.
std::string exchange(const fs::path& file, int number)
{
    return readFile(file.string() + ".server/" + exchangeFile(number));
}

int firstExchange(const fs::path& file, const std::string& head)
{
    for (int number : serverReplies(file))
        if (exchange(file, number).rfind(head, 0) == 0)
            return number;
    return 0;
}

// `number` as the gold counter writes it, with thousands separators.
std::string counterText(std::string number)
{
    for (size_t at = number.size(); at > 3; at -= 3)
        number.insert(at - 3, ",");
    return number;
}

class SessionRecordingTest : public HostE2eTest
{
protected:
    // A server whose new players start with `coin` gold: the game's settings, naming a copy of the
    // server's rules that differs in that alone.
    void startServerWithStartingGold(int coin)
    {
        const fs::path data = fs::path(ANVIL_SETTINGS).parent_path();
        std::string rules = readFile(data / "server.json");
        rules = std::regex_replace(rules, std::regex(R"("start": *\{ *"coin": *[0-9]+)"),
                                   "\"start\": { \"coin\": " + std::to_string(coin));
        ASSERT_NE(rules.find("\"coin\": " + std::to_string(coin)), std::string::npos);
        std::ofstream(dir / "rules.json") << rules;
        std::string settings = readFile(ANVIL_SETTINGS);
        settings.insert(settings.find('{') + 1,
                        "\"reference_server\": {\"rules\": \"" + (dir / "rules.json").string() + "\"},");
        std::ofstream(dir / "server-settings.json") << settings;
        startServer((dir / "server-settings.json").string());
    }

    static bool windowTools()
    {
        return std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") == 0;
    }

    // A window session driven by `driver` (a script of tests/e2e), recording into `session`; the host's
    // own log goes to window.log. `environment`: VAR=VALUE settings of the run.
    HostRun recordInWindow(const char* driver, const fs::path& session, std::vector<std::string> environment,
                           std::vector<std::string> options)
    {
        std::vector<std::string> argv = {"/usr/bin/env"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        const std::vector<std::string> window = {"/usr/bin/xvfb-run",
                                                 "-a",
                                                 "-s",
                                                 "-screen 0 1600x900x24",
                                                 std::string(ANVIL_E2E_DIR) + "/" + driver,
                                                 (dir / "window.log").string(),
                                                 ANVIL_HOST,
                                                 "--server",
                                                 "127.0.0.1:" + std::to_string(port),
                                                 "--profile",
                                                 (dir / "profile").string(),
                                                 "--google-play-id",
                                                 "e2e-player",
                                                 "--shots",
                                                 (dir / "shots").string(),
                                                 "--record",
                                                 session.string()};
        argv.insert(argv.end(), window.begin(), window.end());
        argv.insert(argv.end(), options.begin(), options.end());
        return runArgv(argv, 120);
    }

    // Replays `script` from its recording alone into a new profile; `extra` options after.
    HostRun replay(const fs::path& script, const std::string& profile, std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv = {ANVIL_HOST,
                                         "--headless",
                                         "--replay-server",
                                         "--script",
                                         script.string(),
                                         "--profile",
                                         (dir / profile).string(),
                                         "--shots",
                                         (dir / "shots").string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return runArgv(argv);
    }
};

// A tester plays in the window (xdotool clicks and keys: the title, an upgrade,
// a purchase in the store's dialog) with --record; the recording then replays
// headless from its recorded exchanges alone, to the same scene, and an answer
// edited by hand shows in the replay.
TEST_F(SessionRecordingTest, ANormalWindowSessionReplaysHeadlessToTheSameScene)
{
    if (!windowTools())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    // A returning player: the window session starts on a profile and a server that know them.
    ASSERT_EQ(runHost(journey("first-session.txt")).status, 0);
    const fs::path session = dir / "session.txt";
    HostRun recorded = recordInWindow("record-session.sh", session, {}, {"--language", "en"});
    ASSERT_EQ(recorded.status, 0) << recorded.output << readFile(dir / "window.log");

    // The file reads as the session went: what the player did, what the services and the server answered.
    const std::vector<std::string> expected = {"recording",
                                               "seed ",
                                               "clock ",
                                               "language en",
                                               "client-target 0",
                                               "google-play-id e2e-player",
                                               "mojise 0",
                                               "screen TitleLayer",
                                               "server-reply 1",
                                               "room-call GooglePlay_isExistInvitation 0",
                                               "tap 640 80 ",
                                               "screen HeroLayer",
                                               "ads-closed",
                                               "tap 471 487 ",
                                               "tap 524 40 ",
                                               "tap 417 680 ",
                                               "screen CoinShopCallback",
                                               "tap 765 467 ",
                                               "purchase-ok ",
                                               "tap 640 242 ",
                                               "tap 830 589 ",
                                               "touch-down 200 420",
                                               "touch-move ",
                                               "touch-up 260 400",
                                               "expect-dump session.txt.end.json",
                                               "end "};
    const std::vector<std::string> commands = recordedCommands(session);
    size_t at = 0;
    for (const std::string& command : commands)
        if (at < expected.size() && command.rfind(expected[at], 0) == 0)
            ++at;
    EXPECT_EQ(at, expected.size()) << "missing from the recording in order: "
                                   << (at < expected.size() ? expected[at] : "") << "\n"
                                   << readFile(session);
    // The player's credentials stay out of what a tester hands over: the guest key (which the
    // game sends and the server echoes) and the session cookie.
    EXPECT_FALSE(fs::exists(session.string() + ".profile/guest_key.txt"));
    const std::string guestKey = readFile(dir / "profile" / "guest_key.txt");
    ASSERT_FALSE(guestKey.empty());
    bool keyMarked = false;
    for (const auto& file : fs::directory_iterator(session.string() + ".server")) {
        const std::string reply = readFile(file.path());
        EXPECT_EQ(reply.find(guestKey), std::string::npos) << file.path();
        EXPECT_EQ(reply.find("anvil_session="), std::string::npos) << file.path() << ": a session cookie";
        keyMarked = keyMarked || reply.find("{recorded-guest-key}") != std::string::npos;
    }
    EXPECT_TRUE(keyMarked) << "no exchange carried the guest key: the check above proves nothing";

    const std::string recordedScene = readFile(session.string() + ".end.json");
    ASSERT_FALSE(contains(dumpedTexts(session.string() + ".end.json"), "12,345"))
        << "pick another edited gold";
    // A copy that dumps the scene where the recording ended (a line for a line keeps its length).
    const fs::path dumping = copyRecording(session, dir / "dumping");
    std::vector<std::string> lines = linesOf(session);
    std::replace(lines.begin(), lines.end(), std::string("expect-dump session.txt.end.json"),
                 std::string("dump replayed.json"));
    writeLines(dumping, lines);

    HostRun first = replay(session, "replay-1");
    EXPECT_EQ(first.status, 0) << first.output;
    HostRun second = replay(dumping, "replay-2");
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(readFile(dir / "shots" / "replayed.json"), recordedScene);

    // The purchase's answer edited by hand: the replay shows the gold that answer credits, and the
    // recorded file itself says where the replay left the recorded session.
    const fs::path edited = copyRecording(session, dir / "edited");
    std::ofstream(edited, std::ios::app) << "dump edited.json\n";
    const int purchase = firstExchange(session, "POST /ancrx_service/charge_coin.php ");
    ASSERT_NE(purchase, 0) << readFile(session);
    const fs::path answer = edited.string() + ".server/" + exchangeFile(purchase);
    std::string reply = readFile(answer);
    ASSERT_NE(reply.find("charge_coin"), std::string::npos) << reply;
    const size_t coin = reply.find("{\"coin\":");
    ASSERT_NE(coin, std::string::npos) << reply;
    reply.replace(coin, reply.find(',', coin) - coin, "{\"coin\":12345");
    std::ofstream(answer, std::ios::binary) << reply;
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
}

// The session a bug report is made of: in Korean, the server stalls past the
// game's request time-out (a short one, from this run's settings) while an
// upgrade waits, resumes, and is killed before another. The recording holds
// what the game saw — one answer for each request, the time-out and the lost
// connection among them — and replays twice to the scene it ended on, without
// --language and with a thousand more answers beside it; F9 pressed six times
// in a moment leaves three recordings of their own. Damaged copies are refused.
TEST_F(SessionRecordingTest, ASessionWhereTheServerStalledAndDiedReplaysAndDamagedCopiesAreRefused)
{
    if (!windowTools())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    // Five upgrades at whatever levels the forge's draws reach (a lucky jump raises the next price):
    // the player starts with gold enough for any of them.
    startServerWithStartingGold(100000);
    ASSERT_EQ(runHost(journey("first-session.txt")).status, 0);
    // The game's 20-second time-out, shortened for this run: the window plays on the real clock.
    std::string settings = readFile(ANVIL_SETTINGS);
    settings = std::regex_replace(settings, std::regex("\"http_total_timeout_seconds\": *[0-9]+"),
                                  "\"http_total_timeout_seconds\": 3");
    ASSERT_NE(settings.find("\"http_total_timeout_seconds\": 3"), std::string::npos);
    std::ofstream(dir / "settings.json") << settings;
    const fs::path session = dir / "session.txt";
    HostRun recorded = recordInWindow("record-failures.sh", session,
                                      {"SERVER_PID=" + std::to_string(server->pid()),
                                       "ANVILCREST_SETTINGS=" + (dir / "settings.json").string()},
                                      {"--language", "ko"});
    ASSERT_EQ(recorded.status, 0) << recorded.output << readFile(dir / "window.log");
    EXPECT_EQ(server->waitFor(5), 128 + SIGKILL);

    // One exchange a request, numbered as the game sent them: the upgrades went through, timed out,
    // went through, and found no server.
    std::vector<std::string> upgrades;
    const std::vector<int> numbers = serverReplies(session);
    for (size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], static_cast<int>(i + 1)) << readFile(session);
        const std::string text = exchange(session, numbers[i]);
        if (text.rfind("POST /ancrx_service/upgrade.php ", 0) == 0)
            upgrades.push_back(text.substr(0, text.find("\nSent: ")));
    }
    ASSERT_EQ(upgrades.size(), 4u) << readFile(session);
    EXPECT_EQ(upgrades[0], "POST /ancrx_service/upgrade.php 200");
    EXPECT_EQ(upgrades[1].rfind("POST /ancrx_service/upgrade.php 0\nError: Operation timed out after 3", 0),
              0u)
        << "the time-out as the game saw it: " << upgrades[1];
    EXPECT_EQ(upgrades[2], "POST /ancrx_service/upgrade.php 200");
    EXPECT_NE(upgrades[3].find("POST /ancrx_service/upgrade.php 0\nError: "), std::string::npos)
        << upgrades[3];
    // The server applied the upgrade it stalled on once it resumed; the next answer brought the
    // player's gold back in line with the server's.
    EXPECT_EQ(rows("SELECT count(*) FROM ledger WHERE reason = 'upgrade'"), std::vector<std::string>{"4"});
    const std::vector<std::string> coin = rows("SELECT coin FROM players");
    ASSERT_EQ(coin.size(), 1u);
    EXPECT_TRUE(contains(dumpedTexts(session.string() + ".end.json"), counterText(coin[0]))) << coin[0];

    // Replayed without --language (the recording's Korean applies), and once more beside a
    // thousand-odd further answers, dumping the scene where the recording ended.
    HostRun first = replay(session, "replay-1");
    EXPECT_EQ(first.status, 0) << first.output;
    const fs::path padded = copyRecording(session, dir / "padded");
    for (int number = numbers.back() + 1; number <= 1100; ++number)
        fs::copy_file(padded.string() + ".server/001.txt",
                      padded.string() + ".server/" + exchangeFile(number));
    std::ofstream(padded, std::ios::app) << "dump padded.json\n";
    HostRun second = replay(padded, "replay-2");
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(readFile(dir / "shots" / "padded.json"), readFile(session.string() + ".end.json"));
    HostRun english = replay(session, "replay-3", {"--language", "en"});
    EXPECT_EQ(english.status, 2) << english.output;
    EXPECT_NE(english.output.find("--language en: the recording was made with --language ko"),
              std::string::npos)
        << english.output;

    // F9 six times: the --record recording ends, and three more each keep a file of their own.
    std::set<std::string> pressed;
    for (const auto& entry : fs::directory_iterator(dir / "shots"))
        if (std::regex_match(entry.path().filename().string(),
                             std::regex("session-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.txt")))
            pressed.insert(entry.path().string());
    EXPECT_EQ(pressed.size(), 3u);
    bool sameSecond = false;
    for (const std::string& file : pressed) {
        sameSecond = sameSecond || file.ends_with("-2.txt");
        EXPECT_EQ(linesOf(file).back().rfind("end ", 0), 0u) << file;
        EXPECT_TRUE(fs::exists(file + ".end.json")) << file;
    }
    EXPECT_TRUE(sameSecond) << "three recordings within a moment: two of them began in the same second";

    // Damaged copies, each refused before the game starts (or, for a body the game did not send,
    // at the request), with a line that names the file and what is wrong.
    const std::vector<std::string> lines = linesOf(session);
    const int upgrade = firstExchange(session, "POST /ancrx_service/upgrade.php 200");
    const std::string upgradeFile = exchangeFile(upgrade);
    const size_t middle = lines.size() / 2;
    const struct
    {
        const char* name;
        std::function<void(const fs::path&)> damage;
        int status;
        std::string says;
    } cases[] = {
        {"cut at a line end",
         [&](const fs::path& copy) {
             writeLines(copy, {lines.begin(), lines.begin() + middle});
         },
         2,
         "session.txt: the recording is cut off after line " + std::to_string(middle) +
             ": its end line (\"end LINES REQUESTS\") is missing"},
        {"cut inside a line",
         [&](const fs::path& copy) {
             const std::string text = readFile(session);
             std::ofstream(copy, std::ios::binary) << text.substr(0, text.find("\nserver-reply 2\n") + 13);
         },
         2, ": server-reply: the recording is cut off in this line"},
        {"empty", [](const fs::path& copy) { std::ofstream(copy, std::ios::trunc); }, 2,
         "session.txt: nothing to play (the file holds no steps)"},
        {"bytes that are not UTF-8",
         [&](const fs::path& copy) {
             std::vector<std::string> bad = lines;
             bad[middle] = "# \xff\xfe";
             writeLines(copy, bad);
         },
         2, "session.txt: line " + std::to_string(middle + 1) + ": not UTF-8 text"},
        {"a line lost",
         [&](const fs::path& copy) {
             std::vector<std::string> lost = lines;
             lost.erase(lost.begin() + static_cast<long>(middle));
             writeLines(copy, lost);
         },
         2,
         "lines before its end, where its end says " + std::to_string(lines.size() - 1) +
             ": lines were lost or added"},
        {"no end scene", [](const fs::path& copy) { fs::remove(copy.string() + ".end.json"); }, 2,
         "expect-dump session.txt.end.json: no such file"},
        {"no profile", [](const fs::path& copy) { fs::remove_all(copy.string() + ".profile"); }, 2,
         "session.txt.profile: missing (the profile the recorded session began with)"},
        {"an exchange missing",
         [&](const fs::path& copy) { fs::remove(copy.string() + ".server/" + upgradeFile); }, 2,
         upgradeFile + ": missing (the recording's server-reply " + std::to_string(upgrade) + ")"},
        {"a body the game does not send",
         [&](const fs::path& copy) {
             const fs::path file = copy.string() + ".server/" + upgradeFile;
             std::string text = readFile(file);
             text.replace(text.find("&type=0"), 7, "&type=7");
             std::ofstream(file, std::ios::binary) << text;
         },
         1,
         "server-reply " + std::to_string(upgrade) +
             ": the game sent another body with POST /ancrx_service/"
             "upgrade.php than the recording (reply " +
             std::to_string(upgrade) + "), from byte "},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const fs::path copy = copyRecording(session, dir / ("damaged-" + std::to_string(i)));
        cases[i].damage(copy);
        const std::string profile = "damaged-profile-" + std::to_string(i);
        HostRun run = replay(copy, profile);
        EXPECT_EQ(run.status, cases[i].status) << cases[i].name << "\n" << run.output;
        EXPECT_NE(run.output.find(cases[i].says), std::string::npos) << cases[i].name << "\n" << run.output;
        if (cases[i].status == 2) {
            EXPECT_FALSE(fs::exists(dir / profile / "userinfo.json"))
                << cases[i].name << ": the game started";
        }
    }
}

// Recording and replaying ask for what they need before the game starts, and say what is missing.
TEST_F(SessionRecordingTest, ARecordingOrReplayThatCannotWorkIsRefusedNamingWhy)
{
    const std::string script = (dir / "s.txt").string();
    std::ofstream(script) << "frames 1\n";
    const std::string noReplies = (dir / "bare.txt").string();
    std::ofstream(noReplies) << "server-reply 1\n";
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

    // An exchange edited into something that is no exchange names itself and its line.
    std::ofstream(script, std::ios::app) << "server-reply 1\n";
    std::ofstream(script + ".server/001.txt") << "GET nothing\n\n{}";
    HostRun run = runArgv({host, "--headless", "--replay-server", "--script", script, "--profile", fresh});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("001.txt: line 1: not \"METHOD /PATH STATUS\""), std::string::npos)
        << run.output;
}

// A replay whose game asks the server something else than the recorded game did
// names both, instead of answering the wrong request.
TEST_F(SessionRecordingTest, AReplayWhoseGameAsksAnotherRequestNamesBoth)
{
    const fs::path script = dir / "asks.txt";
    std::ofstream(script)
        << "seed 7\nclock 1798000000\nwait-log Mojise_checkActivation() 10\nmojise 0\nframes 150\n"
           "server-reply 1\nquit 0\n";
    fs::create_directories(script.string() + ".server");
    std::ofstream(script.string() + ".server/001.txt") << "POST /elsewhere.php 200\nSent: 0 bytes\n\n\n{}";
    HostRun run = runArgv({ANVIL_HOST, "--headless", "--replay-server", "--script", script.string(),
                           "--profile", (dir / "profile").string(), "--language", "en"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("server-reply 1: the game asked the server for POST /ancrx_service/"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("where the recording has POST /elsewhere.php (reply 1)"), std::string::npos)
        << run.output;
}

} // namespace
