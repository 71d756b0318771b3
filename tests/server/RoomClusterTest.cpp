// Rooms across server programs that share one PostgreSQL database and one Redis, as behind a balancer:
// four players on three instances in one room, an instance killed mid-game whose players resume on the
// others, and Redis restarted mid-game. One throw-away PostgreSQL and one Redis serve the program.
#include "MultiplayRules.h"
#include "PgTestCluster.h"
#include "RedisTestServer.h"
#include "RoomClient.h"
#include "ServerFixture.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <thread>

using namespace anvilserver;
using namespace anvilserver::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The shipped rules with a short multiplayer game, so that a whole game fits in a test.
struct QuickRules
{
    static constexpr int kReadySeconds = 1, kGameSeconds = 5;

    QuickRules() : dir(fs::temp_directory_path() / ("anvil-room-rules-" + std::to_string(getpid())))
    {
        fs::create_directories(dir);
        rapidjson::Document rules = read(std::string(ANVIL_DATA_DIR) + "/server.json");
        rules["multiplay"]["ready_seconds"].SetInt(kReadySeconds);
        rules["multiplay"]["game_seconds"].SetInt(kGameSeconds);
        write(dir / "server.json", rules);
        rapidjson::Document settings = read(std::string(ANVIL_DATA_DIR) + "/settings.json");
        rapidjson::Value own(rapidjson::kObjectType);
        const std::string path = (dir / "server.json").string();
        own.AddMember("rules", rapidjson::Value(path.c_str(), settings.GetAllocator()),
                      settings.GetAllocator());
        settings.AddMember("reference_server", own, settings.GetAllocator());
        write(dir / "settings.json", settings);
    }
    ~QuickRules() { fs::remove_all(dir); }

    static rapidjson::Document read(const std::string& path)
    {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        return doc;
    }
    static void write(const fs::path& path, const rapidjson::Document& doc)
    {
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> w(out);
        doc.Accept(w);
        std::ofstream(path) << out.GetString();
    }

    fs::path dir;
};

// `count` server programs on a new database and the program's Redis, emptied first.
struct Instances
{
    explicit Instances(int count) : uri(PgTestCluster::get().newDatabase())
    {
        RedisTestServer::get().cli("FLUSHALL >/dev/null");
        const std::vector<std::string> extra{"--rooms",  RedisTestServer::get().uri(),
                                             "--data",   ANVIL_DATA_DIR,
                                             "--config", (rules.dir / "settings.json").string()};
        servers = startServerProcesses(count, uri, extra);
    }

    int port(std::size_t instance) const { return servers[instance]->port(); }

    QuickRules rules;
    std::string uri;
    std::vector<std::unique_ptr<ServerProcess>> servers;
};

// A player with a session and its multiplayer id. Its game requests go to the last instance, which no
// test kills; the session is valid on every instance.
struct Seat
{
    GameClient http;
    std::string mpid;
    std::unique_ptr<RoomClient> room;
    std::string roomId, token, lastId;

    Seat(const Instances& cluster, const std::string& device) : http(cluster.port(cluster.servers.size() - 1))
    {
        http.login(device);
        mpid = http.post("/setflag.php", http.identity() + "&flag=2&key=2")["UserData"]["mpid"].GetString();
    }

    void connect(int port)
    {
        room = std::make_unique<RoomClient>(port, RoomClient::Options{http.cookie});
        room->await("hello");
    }
    void joined(const rapidjson::Document& event)
    {
        roomId = event["room"].GetString();
        token = event["token"].GetString();
    }
    // The next message of the room, remembered as the last one seen.
    std::string next()
    {
        auto msg = room->await("msg");
        lastId = msg["id"].GetString();
        return msg["text"].GetString();
    }
    void say(const std::string& message) { room->send(sendFrame(message)); }
    void resumeOn(int port)
    {
        connect(port);
        room->send(R"({"op":"resume","room":")" + roomId + R"(","token":")" + token + R"(","after":")" +
                   lastId + "\"}");
        room->await("resumed");
    }
    rapidjson::Document multiplay(const std::string& fields)
    {
        return http.post("/multiplay.php", "useridx=" + std::to_string(http.userIdx) + fields);
    }
};

// A hit message of `who` carrying `n`, as the game's players send them.
std::string hit(const Seat& who, int n)
{
    return roomMessage(who.mpid, 20, ",\"hidx\":" + std::to_string(n));
}

// Everyone asks for a quick game of all of them; everyone gets the same room.
void matchAll(std::vector<Seat*> seats)
{
    for (Seat* s : seats)
        s->room->send(R"({"op":"quick","players":)" + std::to_string(seats.size()) + "}");
    for (Seat* s : seats) {
        auto room = s->room->await("room");
        ASSERT_EQ(room["players"].GetInt(), static_cast<int>(seats.size()));
        s->joined(room);
        ASSERT_EQ(s->roomId, seats.front()->roomId);
    }
}

} // namespace

TEST(RoomCluster, FourPlayersOnThreeInstancesPlayInOneRoom)
{
    Instances cluster(3);
    std::vector<std::unique_ptr<Seat>> seats;
    for (int i = 0; i < 4; ++i) {
        seats.push_back(std::make_unique<Seat>(cluster, "device-" + std::to_string(i)));
        seats.back()->connect(cluster.port(static_cast<std::size_t>(i % 3)));
    }
    std::vector<Seat*> all;
    for (auto& s : seats)
        all.push_back(s.get());
    ASSERT_NO_FATAL_FAILURE(matchAll(all));
    for (auto& s : seats)
        s->say(hit(*s, 1));
    for (auto& receiver : seats) {
        std::set<std::string> from;
        for (int k = 0; k < 3; ++k)
            from.insert(receiver->room->await("msg")["from"].GetString());
        EXPECT_EQ(from.size(), 3u);
        EXPECT_FALSE(from.contains(receiver->mpid));
    }
}

// Two of the four are on the instance that is killed. They come back through the others within the grace,
// get what was said meanwhile in order, and the game goes on to be judged once.
TEST(RoomCluster, AnInstanceKilledMidGameItsPlayersResumeElsewhereAndTheGameIsJudgedOnce)
{
    Instances cluster(3);
    Seat a(cluster, "master"), b(cluster, "second"), c(cluster, "third"), d(cluster, "fourth");
    a.connect(cluster.port(0));
    b.connect(cluster.port(0));
    c.connect(cluster.port(1));
    d.connect(cluster.port(2));
    ASSERT_NO_FATAL_FAILURE(matchAll({&a, &b, &c, &d}));

    // The game on the server, as its master and the others run it.
    auto created = a.multiplay("&type=100&u1mid=" + a.mpid + "&u2mid=" + b.mpid + "&u3mid=" + c.mpid +
                               "&u4mid=" + d.mpid + "&itemuse=0");
    ASSERT_EQ(created["result"].GetInt(), 100);
    const int game = created["gameid"].GetInt();
    const std::string id = "&gameid=" + std::to_string(game);
    for (Seat* s : {&b, &c, &d})
        s->multiplay("&type=200" + id + "&itemuse=0");
    ASSERT_EQ(a.multiplay("&type=120" + id)["result"].GetInt(), 100);
    c.say(hit(c, 1));
    for (Seat* s : {&a, &b, &d})
        EXPECT_EQ(s->next(), hit(c, 1));

    cluster.servers[0]->killNow();
    EXPECT_NE(a.room->closeCode(), 1000) << "no closing handshake from a killed instance";
    for (int n = 2; n <= 4; ++n)
        c.say(hit(c, n));
    for (int n = 2; n <= 4; ++n)
        EXPECT_EQ(d.next(), hit(c, n)) << "the others play on";

    a.resumeOn(cluster.port(1));
    b.resumeOn(cluster.port(2));
    for (Seat* s : {&a, &b})
        for (int n = 2; n <= 4; ++n)
            EXPECT_EQ(s->next(), hit(c, n)) << "what was said while they were away, in order";
    b.say(hit(b, 1));
    for (Seat* s : {&a, &c, &d})
        EXPECT_EQ(s->next(), hit(b, 1));

    // Time over: the master, now on another instance, reports; the game is judged once.
    std::this_thread::sleep_for(std::chrono::seconds(QuickRules::kReadySeconds + QuickRules::kGameSeconds));
    ServerConfig config = loadServerConfig((cluster.rules.dir / "settings.json").string(), ANVIL_DATA_DIR);
    std::string report = "&type=130" + id;
    int slot = 0;
    for (Seat* s : {&a, &b, &c, &d}) {
        const std::string k = std::to_string(++slot);
        const int damage = 40 + slot;
        report += "&hit" + k + "=10&dmg" + k + "=" + std::to_string(damage) + "&check" + k + "=" +
                  scrambledCheck(multiplayCheckText(config, game, std::stoll(s->mpid), 10, damage), config);
    }
    auto end = a.multiplay(report);
    ASSERT_EQ(end["result"].GetInt(), 100);
    EXPECT_EQ(a.multiplay(report)["result"].GetInt(), 160) << "judged once";
    a.say(roomMessage(a.mpid, 12, ",\"winner1\":" + d.mpid));
    for (Seat* s : {&b, &c, &d})
        EXPECT_EQ(s->next(), roomMessage(a.mpid, 12, ",\"winner1\":" + d.mpid));
    EXPECT_EQ(pgScalar(cluster.uri, "SELECT count(*) FROM mp_games WHERE judged = 1"), 1);
}

// Redis goes away mid-game and comes back: what was said meanwhile reaches everyone once, in order, and
// new games are matched again.
TEST(RoomCluster, RedisRestartedMidGameLosesNoMessageAndRepeatsNone)
{
    Instances cluster(2);
    Seat a(cluster, "first"), b(cluster, "second");
    a.connect(cluster.port(0));
    b.connect(cluster.port(1));
    ASSERT_NO_FATAL_FAILURE(matchAll({&a, &b}));
    a.say(hit(a, 1));
    EXPECT_EQ(b.next(), hit(a, 1));

    RedisTestServer::get().down();
    for (int n = 2; n <= 6; ++n)
        a.say(hit(a, n));
    b.say(hit(b, 1));
    std::this_thread::sleep_for(300ms);
    RedisTestServer::get().up();

    for (int n = 2; n <= 6; ++n)
        EXPECT_EQ(b.next(), hit(a, n));
    EXPECT_EQ(a.next(), hit(b, 1));
    a.say(hit(a, 7));
    EXPECT_EQ(b.next(), hit(a, 7));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(b.room->take("msg").empty()) << "nothing twice";
    EXPECT_TRUE(a.room->isOpen());

    Seat c(cluster, "third"), d(cluster, "fourth");
    c.connect(cluster.port(0));
    d.connect(cluster.port(1));
    ASSERT_NO_FATAL_FAILURE(matchAll({&c, &d}));
}
