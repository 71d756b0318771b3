#include "ServerFixture.h"

#include "PercentCodec.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using namespace anvilserver;
using namespace anvilserver::test;
using namespace std::chrono_literals;

namespace {

std::size_t countClosed(const std::vector<Socket>& sockets)
{
    std::size_t closed = 0;
    for (const Socket& s : sockets)
        closed += s.closedByServer();
    return closed;
}

struct Reply
{
    int status = 0;
    std::string body;
};

Reply parseReply(const std::string& raw)
{
    Reply reply;
    if (raw.rfind("HTTP/1.1 ", 0) == 0)
        reply.status = std::atoi(raw.c_str() + 9);
    auto end = raw.find("\r\n\r\n");
    if (end != std::string::npos)
        reply.body = raw.substr(end + 4);
    return reply;
}

std::string chunked(const std::string& body)
{
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    return size + body + "\r\n0\r\n\r\n";
}

// A form body of exactly `size` bytes: the player's index and a padding field.
std::string formOfSize(std::size_t size)
{
    std::string body = "useridx=1&pad=";
    body.append(size - body.size(), 'a');
    return body;
}

} // namespace

// 500 clients in the middle of a request and 2000 that send nothing hold a socket each, not a thread: a
// normal client's requests keep being answered while all of them are held. (No deadline can end them
// during the test, however slowly a loaded machine runs it.)
TEST(Front, SlowAndIdleClientsDoNotHoldUpOthers)
{
    FrontLimits limits;
    limits.requestDeadline = limits.idleTimeout = 10min;
    ServerFixture server({}, limits);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files); // the server has raised it as far as it goes
    if (files.rlim_cur < 5300)
        GTEST_SKIP() << "needs 5300 descriptors for both ends of 2500 connections, has " << files.rlim_cur;
    GameClient steady = server.client();
    steady.login("steady-device");

    std::vector<Socket> idle = openMany(server.port(), 2000);
    std::vector<Socket> slow = openMany(server.port(), 500);
    ASSERT_EQ(idle.size(), 2000u);
    ASSERT_EQ(slow.size(), 500u);
    for (Socket& s : slow)
        ASSERT_TRUE(s.send("POST /ancrx_service/ranking_simple.php HTTP/1.1\r\nHost: game\r\n"));
    ASSERT_TRUE(eventually([&] { return server.openConnections() >= 2501; }, 30s));

    int answered = 0;
    for (int round = 0; round < 12; ++round) {
        if (round == 6)
            for (Socket& s : slow)
                s.send("X-Slow: " + std::to_string(round) + "\r\n");
        auto reply = steady.post("/ranking_simple.php", "useridx=" + std::to_string(steady.userIdx));
        answered += reply["result"].GetInt() == 100;
    }
    EXPECT_EQ(answered, 12);
    EXPECT_GE(server.openConnections(), 2501u); // they were all still held while the client was served
    EXPECT_EQ(countClosed(slow) + countClosed(idle), 0u);
}

// A connection that sends nothing is closed at the idle time-out; one that keeps sending a header line now
// and then is closed all the same at its request's deadline, which covers the whole request. Neither is
// closed before its time (a loaded machine can only make the close come later).
TEST(Front, DeadlinesCloseSlowAndIdleConnections)
{
    FrontLimits limits;
    limits.idleTimeout = 400ms;
    limits.requestDeadline = 800ms;
    ServerFixture server({}, limits);
    const auto opened = std::chrono::steady_clock::now();
    std::vector<Socket> idle = openMany(server.port(), 20);
    std::vector<Socket> slow = openMany(server.port(), 20);
    ASSERT_EQ(idle.size() + slow.size(), 40u);
    for (Socket& s : slow)
        ASSERT_TRUE(s.send("POST /ancrx_service/ranking_simple.php HTTP/1.1\r\nHost: game\r\n"));

    std::vector<std::chrono::milliseconds> idleClosedAfter(idle.size()), slowClosedAfter(slow.size());
    auto note = [&](std::vector<Socket>& sockets, std::vector<std::chrono::milliseconds>& closedAfter) {
        std::size_t open = 0;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (closedAfter[i].count() > 0)
                continue;
            if (sockets[i].closedByServer())
                closedAfter[i] = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - opened);
            else
                ++open;
        }
        return open;
    };
    int polls = 0;
    const bool allClosed = eventually(
        [&] {
            if (polls++ % 10 == 0) // a line every 200 ms: a minute of them stays far below the header limit
                for (Socket& s : slow)
                    s.send("X-Slow: 1\r\n"); // a closed one just fails to take it
            const std::size_t open = note(idle, idleClosedAfter) + note(slow, slowClosedAfter);
            return open == 0;
        },
        60s);
    EXPECT_TRUE(allClosed);
    for (auto after : idleClosedAfter)
        EXPECT_GE(after, limits.idleTimeout);
    for (auto after : slowClosedAfter)
        EXPECT_GE(after, limits.requestDeadline);
}

// Past the cap the connection idle the longest makes room; when every connection is busy, the newcomer
// is turned away. Every step waits for the server to have seen the previous one, and no deadline can
// close a connection meanwhile, so the order is the test's however slowly a loaded machine runs it.
TEST(Front, TheConnectionCapClosesTheOldestIdleFirst)
{
    FrontLimits limits;
    limits.maxConnections = 4;
    limits.requestDeadline = limits.idleTimeout = 10min;
    ServerFixture server({}, limits);
    std::vector<Socket> idle;
    for (std::size_t i = 1; i <= 4; ++i) {
        idle.emplace_back(server.port());
        ASSERT_TRUE(eventually([&] { return server.idleConnections() == i; }, 30s)); // in this order
    }
    GameClient client = server.client();
    EXPECT_EQ(client.post("/ranking_simple.php", "useridx=1")["result"].GetInt(), 901);
    EXPECT_TRUE(eventually([&] { return idle[0].closedByServer(); }, 30s));
    EXPECT_EQ(countClosed(idle), 1u);

    ASSERT_TRUE(eventually([&] { return server.idleConnections() == 4; }, 30s)); // the client's is idle now
    Socket fifth(server.port()); // the client's connection is idle, but newer than the others
    EXPECT_TRUE(eventually([&] { return idle[1].closedByServer(); }, 30s));
    EXPECT_EQ(countClosed(idle), 2u);
    ASSERT_TRUE(eventually([&] { return server.idleConnections() == 4; }, 30s));
    EXPECT_EQ(client.post("/ranking_simple.php", "useridx=1")["result"].GetInt(), 901);

    // Three connections start a request (the server's "100 Continue" says it read their headers); a
    // newcomer then takes the place of the client's idle one.
    ASSERT_TRUE(eventually([&] { return server.idleConnections() == 4; }, 30s));
    for (Socket* busy : {&idle[2], &idle[3], &fifth})
        ASSERT_TRUE(busy->startRequest());
    Socket sixth(server.port());
    ASSERT_TRUE(sixth.startRequest());
    Socket refused(server.port()); // nobody is idle: the newcomer is the one turned away
    EXPECT_TRUE(eventually([&] { return refused.closedByServer(); }, 30s));
    for (Socket* busy : {&idle[2], &idle[3], &fifth, &sixth})
        EXPECT_FALSE(busy->closedByServer());
}

// Sizes are checked as the bytes arrive, declared or chunked alike, and a refusal answers in the reply
// form of the endpoint asked for.
TEST(Front, RequestSizeLimitsAndRefusalsInTheEndpointsForm)
{
    ServerFixture server;
    const std::size_t limit = FrontLimits{}.maxBodyBytes;
    struct Case
    {
        const char* path;
        std::size_t size;
        bool chunked;
        int status;
        bool plain;
        int result;
    };
    const Case cases[] = {
        {"/ancrx_service/post_list.php", limit, false, 200, true, 901}, // judged by the rules: no session
        {"/ancrx_service/post_list.php", limit + 1, false, 413, true, 902},
        {"/ancrx_service/post_list.php", limit, true, 200, true, 901},
        {"/ancrx_service/post_list.php", limit + 1, true, 413, true, 902},
        {"/ancrx_service/upgrade.php", limit, false, 200, false, 902}, // no guest id
        {"/ancrx_service/upgrade.php", limit + 1, false, 413, false, 902},
        {"/ancrx_service/upgrade.php", limit + 1, true, 413, false, 902},
    };
    for (const Case& test : cases) {
        Socket s(server.port());
        const std::string body = formOfSize(test.size);
        std::string request =
            std::string("POST ") + test.path + " HTTP/1.1\r\nHost: game\r\nConnection: close\r\n";
        request += test.chunked ? "Transfer-Encoding: chunked\r\n\r\n" + chunked(body)
                                : "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        ASSERT_TRUE(s.send(request));
        Reply reply = parseReply(s.readAll());
        EXPECT_EQ(reply.status, test.status)
            << test.path << " " << test.size << (test.chunked ? " chunked" : "");
        std::string json = test.plain ? reply.body : percentDecode(reply.body).value_or("");
        EXPECT_EQ(json, "{\"result\":" + std::to_string(test.result) + "}") << test.path << " " << test.size;
    }

    // A store's notice carries certificate chains: its path reads a larger body (here judged, and refused
    // for want of a stores file), and past that limit it is refused as any other.
    const std::size_t noticeLimit = FrontLimits{}.maxLargeBodyBytes;
    for (const auto& [size, chunkedBody, status] :
         {std::tuple{noticeLimit, false, 401}, std::tuple{noticeLimit, true, 401},
          std::tuple{noticeLimit + 1, false, 413}, std::tuple{noticeLimit + 1, true, 413}}) {
        Socket s(server.port());
        const std::string body = formOfSize(size);
        std::string request = "POST /store-notices/app-store HTTP/1.1\r\nHost: game\r\nConnection: close\r\n";
        request += chunkedBody ? "Transfer-Encoding: chunked\r\n\r\n" + chunked(body)
                               : "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        ASSERT_TRUE(s.send(request));
        EXPECT_EQ(parseReply(s.readAll()).status, status) << size << (chunkedBody ? " chunked" : "");
    }

    const std::pair<std::string, int> broken[] = {
        {"POST /ancrx_service/upgrade.php HTTP/1.1\r\nCookie: " + std::string(9000, 'c') + "\r\n\r\n", 431},
        {"NOT HTTP AT ALL\r\n\r\n", 400},
        {"POST /ancrx_service/upgrade.php HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400},
    };
    for (const auto& [request, status] : broken) {
        Socket s(server.port());
        ASSERT_TRUE(s.send(request));
        Reply reply = parseReply(s.readAll());
        EXPECT_EQ(reply.status, status) << request.substr(0, 40);
        EXPECT_EQ(percentDecode(reply.body).value_or(""), "{\"result\":902}");
    }
}

// What HTTP/1.1 clients rely on: the interim answer to "Expect: 100-continue" (libcurl sends it before
// larger bodies and waits a second without it), and requests sent back to back on one connection.
TEST(Front, ExpectContinueAndPipelinedRequests)
{
    ServerFixture server;
    Socket s(server.port());
    const std::string body = "useridx=1";
    ASSERT_TRUE(s.send("POST /ancrx_service/post_list.php HTTP/1.1\r\nHost: game\r\nExpect: 100-continue\r\n"
                       "Content-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n"));
    char interim[64] = {};
    ASSERT_GT(recv(s.fd(), interim, sizeof interim - 1, 0), 0);
    EXPECT_EQ(std::string(interim), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(s.send(body));
    const std::string one = "POST /ancrx_service/post_list.php HTTP/1.1\r\nHost: game\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_TRUE(s.send(one + one)); // two requests in one segment
    ASSERT_TRUE(
        s.send("POST /ancrx_service/nothing.php HTTP/1.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"));
    const std::string all = s.readAll();
    std::size_t answered = 0;
    for (std::size_t at = all.find("HTTP/1.1 200 OK"); at != std::string::npos;
         at = all.find("HTTP/1.1 200 OK", at + 1))
        ++answered;
    EXPECT_EQ(answered, 3u) << all;
    EXPECT_NE(all.find("HTTP/1.1 404 Not Found"), std::string::npos) << all;
}

// A chunked body far over the limit is refused while it arrives: the server does not take it in.
TEST(Front, AHugeChunkedBodyIsRefusedWithoutBeingTakenIn)
{
    auto dir = std::filesystem::temp_directory_path() / ("anvil-front-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        ServerProcess server((dir / "game.db").string(), {"--threads", "4"});
        ASSERT_GT(server.port(), 0) << server.output();
        GameClient warm(server.port());
        warm.login("warm-device");
        const long before = server.memoryKb("VmRSS");

        Socket s(server.port());
        ASSERT_TRUE(s.send("POST /ancrx_service/post_list.php HTTP/1.1\r\nHost: game\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n"));
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
        const std::size_t total = 128u << 20;
        std::size_t sent = 0;
        while (sent < total && s.send(chunk))
            sent += 0x10000;
        const long peak = server.memoryKb("VmHWM");
        EXPECT_LT(sent, total / 2) << "the server kept reading";
        EXPECT_LT(peak - before, 10 * 1024) << "grew from " << before << " kB to " << peak << " kB";
        EXPECT_EQ(
            warm.post("/ranking_simple.php", "useridx=" + std::to_string(warm.userIdx))["result"].GetInt(),
            100);
    }
    std::filesystem::remove_all(dir);
}
