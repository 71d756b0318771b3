// The room endpoint of one instance, on a throw-away Redis: who may connect, what a bad frame ends in,
// the limits, quick games, friends' rooms with invitations, and a seat kept through a drop.
#include "PrometheusText.h"
#include "RedisTestServer.h"
#include "RoomClient.h"
#include "ServerFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace anvilserver;
using namespace anvilserver::test;
using namespace std::chrono_literals;

namespace {

// The value of one sample line of /metrics ("NAME{LABELS} VALUE"), or -1.
double sample(GameServer& game, const std::string& series)
{
    const std::string text = prometheusText(game, 0, game.store());
    const auto at = text.find("\n" + series + " ");
    return at == std::string::npos ? -1 : std::stod(text.substr(at + series.size() + 2));
}

// A player of the game: logged in (its session cookie), with its multiplayer id and a kingdom name.
struct Kingdom
{
    GameClient http;
    std::string mpid, name;

    Kingdom(ServerFixture& server, const std::string& kingdom) : http(server.client()), name(kingdom)
    {
        http.login("device-" + kingdom);
        auto named = http.post("/sendname.php", http.identity() + "&name=" + encode(kingdom));
        mpid = named["UserData"]["mpid"].GetString();
    }

    // A new connection of this player, greeted.
    std::unique_ptr<RoomClient> connect(ServerFixture& server) const
    {
        auto client = std::make_unique<RoomClient>(server.port(), RoomClient::Options{http.cookie});
        client->await("hello");
        return client;
    }
};

class Rooms : public ::testing::Test
{
protected:
    void SetUp() override { start({}); }

    void start(const std::function<void(RoomSettings&)>& adjust)
    {
        server.reset();
        RedisTestServer::get().cli("FLUSHALL >/dev/null");
        server = std::make_unique<ServerFixture>(
            [&](ServerConfig& config) {
                if (adjust)
                    adjust(config.rooms);
            },
            FrontLimits{}, RedisTestServer::get().uri());
    }

    // Two players matched in a quick game of two.
    struct Pair
    {
        std::unique_ptr<RoomClient> a, b;
        rapidjson::Document roomA, roomB;
    };
    Pair quickPair(const Kingdom& a, const Kingdom& b)
    {
        Pair pair{a.connect(*server), b.connect(*server), {}, {}};
        pair.a->send(R"({"op":"quick","players":2})");
        pair.a->await("waiting");
        pair.b->send(R"({"op":"quick","players":2})");
        pair.roomA = pair.a->await("room");
        pair.roomB = pair.b->await("room");
        return pair;
    }

    std::unique_ptr<ServerFixture> server;
};

} // namespace

TEST_F(Rooms, OnlyASignedInPlayerFromNoOtherSiteIsUpgraded)
{
    Kingdom a(*server, "Ashford");
    struct Case
    {
        const char* name;
        RoomClient::Options options;
        int status;
        const char* body;
    };
    const std::string port = std::to_string(server->port());
    const Case cases[] = {
        {"no cookie", {}, 401, R"({"result":901})"},
        {"no such session", {"anvil_session=" + std::string(32, 'a')}, 401, R"({"result":901})"},
        {"another site's page", {a.http.cookie, "http://evil.example"}, 403, R"({"result":902})"},
        {"another path", {a.http.cookie, "", "/roomz"}, 404, R"({"result":902})"},
        {"the game's own page", {a.http.cookie, "http://127.0.0.1:" + port}, 0, ""},
        {"no Origin (the desktop host)", {a.http.cookie}, 0, ""},
    };
    for (const Case& c : cases) {
        auto [status, body] = RoomClient::refusal(server->port(), c.options);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
    }
    // A session that expired signs in no more.
    server->advance(25 * 3600);
    EXPECT_EQ(RoomClient::refusal(server->port(), {a.http.cookie}).first, 401);
}

TEST_F(Rooms, EveryBadFrameEndsItsConnectionWithItsCodeAndNothingElse)
{
    Kingdom a(*server, "Ashford"), b(*server, "Brightwater");
    const std::string forged = roomMessage(b.mpid, 20);
    const std::string wrongNumber = "{\"mpid\":\"" + a.mpid + "\", \"mpidx\":1, \"type\":20}";
    struct Case
    {
        const char* name;
        std::string frame;
        bool binary;
        int code;
    };
    const Case cases[] = {
        {"a binary frame", "\x01\x02", true, 1003},
        {"not JSON", "hello", false, 1007},
        {"not an object", "[1,2]", false, 1007},
        {"an op that is no text", R"({"op":5})", false, 1007},
        {"players as text", R"({"op":"quick","players":"2"})", false, 1007},
        {"text that is not UTF-8", "{\"op\":\"leave\",\"x\":\"\xff\xfe\"}", false, 1007},
        {"a message that is no JSON object", sendFrame("type 20"), false, 1007},
        {"a seat to resume of the wrong form", R"({"op":"resume","room":"x","token":"y"})", false, 1007},
        {"an unknown request", R"({"op":"dance"})", false, 1008},
        {"seven players", R"({"op":"quick","players":7})", false, 1008},
        {"a message said as another player", sendFrame(forged), false, 1008},
        {"a message with another number", sendFrame(wrongNumber), false, 1008},
        {"a frame over the size limit",
         sendFrame(roomMessage(a.mpid, 20, ",\"pad\":\"" + std::string(5000, 'x') + "\"")), false, 1009},
    };
    auto watcher = b.connect(*server);
    for (const Case& c : cases) {
        auto client = a.connect(*server);
        if (c.binary)
            client->sendBinary(c.frame);
        else
            client->send(c.frame);
        EXPECT_EQ(client->closeCode(), c.code) << c.name;
    }
    // The server and the other player's connection go on.
    EXPECT_TRUE(watcher->isOpen());
    Pair pair = quickPair(a, b);
    EXPECT_EQ(pair.roomA["players"].GetInt(), 2);
}

TEST_F(Rooms, AQuickGameSeatsTwoAndPassesTheirMessagesAsTheSessionsPlayers)
{
    Kingdom a(*server, "Ashford"), b(*server, "Brightwater"), c(*server, "Coldharbour");
    auto third = c.connect(*server);
    third->send(R"({"op":"quick","players":3})"); // another size: another queue
    third->await("waiting");
    Pair pair = quickPair(a, b);
    for (const auto* room : {&pair.roomA, &pair.roomB}) {
        EXPECT_EQ((*room)["players"].GetInt(), 2);
        EXPECT_EQ((*room)["members"].Size(), 2u);
        EXPECT_EQ((*room)["token"].GetStringLength(), 32u);
    }
    EXPECT_STREQ(pair.roomA["room"].GetString(), pair.roomB["room"].GetString());
    EXPECT_STRNE(pair.roomA["token"].GetString(), pair.roomB["token"].GetString());

    for (int i = 1; i <= 3; ++i)
        pair.a->send(sendFrame(roomMessage(a.mpid, 20, ",\"hit\":" + std::to_string(i))));
    for (int i = 1; i <= 3; ++i) {
        auto msg = pair.b->await("msg");
        EXPECT_EQ(msg["from"].GetString(), a.mpid);
        EXPECT_EQ(msg["text"].GetString(), roomMessage(a.mpid, 20, ",\"hit\":" + std::to_string(i)))
            << "in order";
    }
    pair.b->send(sendFrame(roomMessage(b.mpid, 1)));
    EXPECT_EQ(pair.a->await("msg")["from"].GetString(), b.mpid);
    EXPECT_TRUE(pair.a->take("msg").empty()) << "nobody hears itself";
    EXPECT_TRUE(third->take("msg").empty()) << "nor anyone outside the room";

    // Leaving: the other hears it, and the one who left is told.
    pair.b->send(R"({"op":"leave"})");
    pair.b->await("left");
    auto left = pair.a->await("presence");
    EXPECT_STREQ(left["what"].GetString(), "left");
    EXPECT_EQ(left["player"].GetString(), b.mpid);
    pair.b->send(sendFrame(roomMessage(b.mpid, 20)));
    EXPECT_STREQ(pair.b->await("refused")["reason"].GetString(), "not-in-room");
}

TEST_F(Rooms, LimitsRefuseWhatIsTooMuchAndKeepTheConnection)
{
    start([](RoomSettings& rooms) {
        rooms.messagesPerSecond = 10;
        rooms.idleConnectionSeconds = 1;
    });
    Kingdom a(*server, "Ashford"), b(*server, "Brightwater"), c(*server, "Coldharbour");
    Pair pair = quickPair(a, b);

    // A flood: past the rate, messages are refused and not passed on.
    constexpr std::size_t kSent = 40;
    for (std::size_t i = 0; i < kSent; ++i)
        pair.a->send(sendFrame(roomMessage(a.mpid, 20, ",\"hit\":" + std::to_string(i))));
    std::size_t refused = 0, passed = 0;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         refused + passed < kSent && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms)) {
        refused += pair.a->take("refused").size();
        passed += pair.b->take("msg").size();
    }
    EXPECT_EQ(refused + passed, kSent) << "each message passed on or refused";
    EXPECT_LE(passed, 15u) << "a second's worth, and what the bucket refilled while they arrived";
    EXPECT_GE(passed, 5u);
    EXPECT_TRUE(pair.a->isOpen());

    // One room at a time per player, on any connection of it (once the bucket has a frame again).
    std::this_thread::sleep_for(200ms);
    pair.a->send(R"({"op":"quick","players":2})");
    EXPECT_STREQ(pair.a->await("refused")["reason"].GetString(), "busy");
    auto second = a.connect(*server);
    second->send(R"({"op":"quick","players":2})");
    EXPECT_STREQ(second->await("refused")["reason"].GetString(), "busy");
    // A room of two takes no third: the third waits in the queue.
    auto third = c.connect(*server);
    third->send(R"({"op":"quick","players":2})");
    third->await("waiting");

    // A connection in no room that says nothing is closed; one in a room is not.
    auto silent = c.connect(*server);
    EXPECT_EQ(silent->closeCode(5s), 4008);
    EXPECT_TRUE(pair.b->isOpen());
    EXPECT_TRUE(third->isOpen());
}

TEST_F(Rooms, AFriendsRoomOpensWhenTheInvitedTakeTheirSeats)
{
    Kingdom a(*server, "Ashford"), b(*server, "Brightwater"), c(*server, "Coldharbour");
    auto host = a.connect(*server);
    auto guest = b.connect(*server);
    auto stranger = c.connect(*server);

    host->send(R"({"op":"create","players":2,"invite":["Nobodyhere"]})");
    EXPECT_STREQ(host->await("refused")["reason"].GetString(), "no-such-player");
    host->send(R"({"op":"create","players":2,"invite":["brightwater"]})"); // names in either case
    host->await("waiting");
    EXPECT_STREQ(guest->await("invited")["from"].GetString(), "Ashford");
    guest->send(R"({"op":"invitations"})");
    EXPECT_EQ(guest->await("invitations")["count"].GetInt(), 1);

    stranger->send(R"({"op":"accept"})");
    EXPECT_STREQ(stranger->await("refused")["reason"].GetString(), "no-invitation");
    EXPECT_TRUE(host->take("room").empty());

    guest->send(R"({"op":"accept"})");
    EXPECT_EQ(guest->await("room")["players"].GetInt(), 2);
    EXPECT_EQ(host->await("room")["players"].GetInt(), 2);
    guest->send(R"({"op":"invitations"})");
    EXPECT_EQ(guest->await("invitations")["count"].GetInt(), 0);
    // A new connection learns of its invitations at once.
    host->send(R"({"op":"leave"})");
    host->await("left");
    host->send(R"({"op":"create","players":3,"invite":["Coldharbour","Brightwater"]})");
    host->await("waiting");
    RoomClient later(server->port(), {c.http.cookie});
    EXPECT_EQ(later.await("hello")["invitations"].GetInt(), 1);
}

TEST_F(Rooms, ADroppedPlayerResumesItsSeatAndGetsWhatItMissedInOrder)
{
    Kingdom a(*server, "Ashford"), b(*server, "Brightwater"), c(*server, "Coldharbour");
    Pair pair = quickPair(a, b);
    const std::string room = pair.roomB["room"].GetString(), token = pair.roomB["token"].GetString();
    pair.a->send(sendFrame(roomMessage(a.mpid, 1)));
    const std::string seen = pair.b->await("msg")["id"].GetString();
    auto numbered = [&](int n) {
        const std::string frame = sendFrame(roomMessage(b.mpid, 20, ",\"hidx\":" + std::to_string(n)));
        return frame.substr(0, frame.size() - 1) + ",\"n\":" + std::to_string(n) + "}";
    };
    for (int n = 1; n <= 2; ++n)
        pair.b->send(numbered(n));
    for (int n = 1; n <= 2; ++n)
        pair.a->await("msg");

    pair.b->drop();
    auto dropped = pair.a->await("presence");
    EXPECT_STREQ(dropped["what"].GetString(), "dropped");
    EXPECT_EQ(dropped["connected"].GetInt(), 1);
    for (int i = 1; i <= 5; ++i)
        pair.a->send(sendFrame(roomMessage(a.mpid, 20, ",\"hit\":" + std::to_string(i))));
    std::this_thread::sleep_for(200ms);

    const std::string resume =
        R"({"op":"resume","room":")" + room + R"(","token":")" + token + R"(","after":")" + seen + "\"}";
    // Another player's session cannot take the seat, even with its token.
    auto thief = c.connect(*server);
    thief->send(resume);
    EXPECT_STREQ(thief->await("refused")["reason"].GetString(), "no-seat");

    auto back = b.connect(*server);
    back->send(resume);
    auto resumed = back->await("resumed");
    EXPECT_EQ(resumed["players"].GetInt(), 2);
    EXPECT_EQ(resumed["said"].GetInt(), 2) << "the seat's messages the room took";
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(back->await("msg")["text"].GetString(),
                  roomMessage(a.mpid, 20, ",\"hit\":" + std::to_string(i)));
    EXPECT_STREQ(pair.a->await("presence")["what"].GetString(), "back");
    // Sent again after the resume, what the room took is dropped; the next one is said.
    back->send(numbered(2));
    back->send(numbered(3));
    EXPECT_EQ(pair.a->await("msg")["text"].GetString(), roomMessage(b.mpid, 20, ",\"hidx\":3"));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(pair.a->take("msg").empty()) << "nothing twice";

    // What /metrics says of it: three connections (a, the thief's, b's new one) in one open room.
    GameServer& game = server->game();
    EXPECT_EQ(sample(game, "anvilcrest_room_connections"), 3);
    EXPECT_EQ(sample(game, "anvilcrest_rooms{state=\"open\"}"), 1);
    EXPECT_EQ(sample(game, "anvilcrest_rooms{state=\"filling\"}"), 0);
    EXPECT_EQ(sample(game, "anvilcrest_room_messages_total{direction=\"in\"}"), 9);
    EXPECT_EQ(sample(game, "anvilcrest_room_messages_total{direction=\"out\"}"), 9);
    EXPECT_EQ(sample(game, "anvilcrest_room_drops_total"), 1);
    EXPECT_EQ(sample(game, "anvilcrest_room_resumes_total"), 1);
    EXPECT_EQ(sample(game, "anvilcrest_room_fanout_seconds_count"), 4)
        << "the live deliveries, not the missed";
}

TEST_F(Rooms, PastTheGraceTheSeatIsGoneAndThePlayerIsFree)
{
    start([](RoomSettings& rooms) { rooms.graceSeconds = 1; });
    Kingdom a(*server, "Ashford"), b(*server, "Brightwater");
    Pair pair = quickPair(a, b);
    pair.b->drop();
    EXPECT_STREQ(pair.a->await("presence")["what"].GetString(), "dropped");
    auto gone = pair.a->await("presence", 5s);
    EXPECT_STREQ(gone["what"].GetString(), "gone");
    EXPECT_EQ(gone["connected"].GetInt(), 1);

    auto late = b.connect(*server);
    late->send(R"({"op":"resume","room":")" + std::string(pair.roomB["room"].GetString()) + R"(","token":")" +
               pair.roomB["token"].GetString() + "\"}");
    EXPECT_STREQ(late->await("refused")["reason"].GetString(), "gone");
    late->send(R"({"op":"quick","players":2})");
    late->await("waiting");
    // The game goes on for the one who stayed.
    pair.a->send(sendFrame(roomMessage(a.mpid, 21)));
    EXPECT_TRUE(pair.a->take("refused").empty());
}
