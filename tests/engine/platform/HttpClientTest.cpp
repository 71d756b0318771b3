#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "engine/base/EngineThread.h"
#include "engine/platform/HttpClient.h"

namespace {

using engine::HttpClient;
using engine::HttpRequest;
using engine::HttpResponse;

constexpr size_t kFloodBytes = 200u << 20;

// The most memory the process has held so far, in bytes.
long peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6)) * 1024;
    return 0;
}

// A server on 127.0.0.1 that records what it received.
class FixtureServer
{
public:
    FixtureServer()
    {
        m_server.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            record(request.body);
            response.set_content(request.body, "application/octet-stream");
        });
        m_server.Get("/set-cookie", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "session=forge42; Path=/");
            response.set_content("ok", "text/plain");
        });
        m_server.Get("/show-cookie", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("Cookie"), "text/plain");
        });
        m_server.Post("/broken", [](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
            response.set_content("broken anvil", "text/plain");
        });
        // Answers only when the test lets it go (or the server shuts down).
        m_server.Post("/stall", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(m_mutex);
            m_release.wait(lock, [this] { return m_released; });
            response.set_content("late", "text/plain");
        });
        // 200 MB, as fast as the client takes it, without announcing a length.
        m_server.Post("/flood", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [](size_t offset, httplib::DataSink& sink) {
                                                      static const std::string chunk(64 * 1024, 'x');
                                                      if (offset >= kFloodBytes) {
                                                          sink.done();
                                                          return true;
                                                      }
                                                      return sink.write(chunk.data(), chunk.size());
                                                  });
        });
        // The socket listens once bound; connections wait in its backlog.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // A stop before the listener runs would be missed, and the listener never end.
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_server.is_running() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~FixtureServer()
    {
        releaseStalled();
        m_server.stop();
        m_thread.join();
    }

    // Lets /stall answer.
    void releaseStalled()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_release.notify_all();
    }

    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    std::vector<std::string> bodies()
    {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }

private:
    void record(const std::string& body)
    {
        std::lock_guard lock(m_mutex);
        m_bodies.push_back(body);
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_release;
    bool m_released = false;
    std::vector<std::string> m_bodies;
};

// A port with a bound socket that never listens: connecting is refused.
class RefusingPort
{
public:
    RefusingPort() : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(m_socket); }
    int port() const { return m_port; }

private:
    int m_socket;
    int m_port = 0;
};

// What a completion saw, copied out of the response.
struct Answer
{
    std::string tag;
    bool succeeded = false;
    long code = 0;
    std::string body;
    std::string error;
    std::thread::id thread;
};

// The test thread plays the engine thread: it drains the hand-off queue the
// way the director does at the start of a frame.
void drainUntil(const std::function<bool()>& done)
{
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
        engine::drainEngineThreadTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class HttpClientTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        HttpClient::destroyInstance();
        engine::drainEngineThreadTasks();
    }

    // Sends a request whose completion appends to `answers`.
    void send(HttpRequest::Type type, const std::string& url, const std::string& body, const std::string& tag)
    {
        auto* request = new HttpRequest();
        request->setUrl(url);
        request->setRequestType(type);
        request->setRequestData(body.data(), body.size());
        request->setTag(tag);
        request->setResponseCallback([this](HttpClient*, HttpResponse* response) {
            const auto& data = response->getResponseData();
            answers.push_back({response->getHttpRequest()->getTag(), response->isSucceeded(),
                               response->getResponseCode(), std::string(data.begin(), data.end()),
                               response->getErrorBuffer(), std::this_thread::get_id()});
        });
        HttpClient::getInstance()->send(request);
        request->release();
    }

    void waitForAnswers(size_t count)
    {
        drainUntil([&] { return answers.size() >= count; });
        ASSERT_EQ(answers.size(), count);
    }

    FixtureServer server;
    std::vector<Answer> answers;
};

TEST_F(HttpClientTest, PostBodiesArriveWholeAndCompletionsRunOnTheEngineThreadInOrder)
{
    const std::vector<std::string> bodies = {
        std::string("idx=7&guest=\0\x01\xff\x7f end", 20),
        std::string(3, '\0'),
        "",
        // cpp-httplib refuses form bodies over 8 KiB; this one stays under.
        std::string(8000, 'x') + std::string(1, '\0') + "tail",
        "name=%EB%8C%80%EC%9E%A5%EC%9E%A5%EC%9D%B4",
    };
    for (size_t i = 0; i < bodies.size(); ++i)
        send(HttpRequest::Type::Post, server.url("/echo"), bodies[i], "echo" + std::to_string(i));

    waitForAnswers(bodies.size());
    EXPECT_EQ(server.bodies(), bodies);
    for (size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(answers[i].tag);
        EXPECT_EQ(answers[i].tag, "echo" + std::to_string(i));
        EXPECT_TRUE(answers[i].succeeded);
        EXPECT_EQ(answers[i].code, 200);
        EXPECT_EQ(answers[i].body, bodies[i]);
        EXPECT_EQ(answers[i].error, "");
        EXPECT_EQ(answers[i].thread, std::this_thread::get_id());
    }
}

// What a host that counts frames waits on: a request is under way until its
// completion is queued for the engine thread, and not a moment longer.
TEST_F(HttpClientTest, ARequestIsUnderWayUntilItsCompletionWaitsForTheNextFrame)
{
    EXPECT_EQ(HttpClient::transfersUnderWay(), 0); // no client made yet
    send(HttpRequest::Type::Post, server.url("/stall"), "", "stall");
    send(HttpRequest::Type::Post, server.url("/echo"), "after", "echo");
    EXPECT_EQ(HttpClient::transfersUnderWay(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(HttpClient::transfersUnderWay(), 2); // the server has not answered

    server.releaseStalled();
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (HttpClient::transfersUnderWay() > 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(HttpClient::transfersUnderWay(), 0);
    EXPECT_EQ(engine::queuedEngineThreadTasks(), 2); // both completions wait, none has run
    EXPECT_TRUE(answers.empty());
    engine::drainEngineThreadTasks();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].body, "late");
    EXPECT_EQ(answers[1].body, "after");
}

// A screen that is closed while its request is outstanding; it writes down
// what happens to it.
class Screen : public engine::Ref
{
public:
    explicit Screen(std::vector<std::string>& events) : m_events(events) {}
    ~Screen() override { m_events.push_back("destroyed"); }

    void onCompleted(HttpClient* client, HttpResponse* response)
    {
        m_events.push_back("completed " + response->getHttpRequest()->getTag());
        EXPECT_EQ(client, HttpClient::getInstance());
    }

private:
    std::vector<std::string>& m_events;
};

class HeroScreen : public Screen
{
public:
    using Screen::Screen;
};

TEST_F(HttpClientTest, TargetOutlivesItsOtherOwnersUntilItsCompletionRan)
{
    std::vector<std::string> events;
    auto* screen = new HeroScreen(events);
    auto* request = new HttpRequest();
    request->setUrl(server.url("/echo"));
    request->setRequestType(HttpRequest::Type::Post);
    request->setTag("upgrade");
    request->setResponseCallback(screen, &Screen::onCompleted);
    HttpClient::getInstance()->send(request);
    request->release();

    screen->release(); // removed from its scene: only the request holds it now
    EXPECT_TRUE(events.empty());

    drainUntil([&] { return events.size() >= 2; });
    EXPECT_EQ(events, (std::vector<std::string>{"completed upgrade", "destroyed"}));
}

struct FailureCase
{
    const char* name;
    const char* path; // empty: a refused connection
    long code;
    const char* body;
};

class HttpClientFailureTest : public HttpClientTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(HttpClientFailureTest, GivesAFailedResponse)
{
    const FailureCase& c = GetParam();
    RefusingPort refusing;
    HttpClient::getInstance()->setTimeoutForConnect(1);
    HttpClient::getInstance()->setTimeoutForRead(1);
    std::string url =
        *c.path ? server.url(c.path) : "http://127.0.0.1:" + std::to_string(refusing.port()) + "/echo";
    send(HttpRequest::Type::Post, url, "x=1", c.name);

    waitForAnswers(1);
    EXPECT_FALSE(answers[0].succeeded);
    EXPECT_EQ(answers[0].code, c.code);
    EXPECT_EQ(answers[0].body, c.body);
    EXPECT_NE(answers[0].error, "");
}

INSTANTIATE_TEST_SUITE_P(Failures, HttpClientFailureTest,
                         ::testing::Values(FailureCase{"refused", "", 0, ""},
                                           FailureCase{"status500", "/broken", 500, "broken anvil"},
                                           FailureCase{"timeout", "/stall", 0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A reply past its request's size limit is cut off while it arrives: the
// request fails and the body is never held in memory.
TEST_F(HttpClientTest, AReplyLargerThanItsLimitFailsWithoutBeingBuffered)
{
    const long before = peakResidentBytes();
    HttpClient::getInstance()->setTimeoutForRead(20);
    auto* request = new HttpRequest();
    request->setUrl(server.url("/flood"));
    request->setRequestType(HttpRequest::Type::Post);
    request->setMaxResponseBytes(1 << 20);
    request->setResponseCallback([this](HttpClient*, HttpResponse* response) {
        answers.push_back(
            {"flood", response->isSucceeded(), response->getResponseCode(),
             std::string(response->getResponseData().begin(), response->getResponseData().end()),
             response->getErrorBuffer(), std::this_thread::get_id()});
    });
    HttpClient::getInstance()->send(request);
    request->release();

    waitForAnswers(1);
    EXPECT_FALSE(answers[0].succeeded);
    EXPECT_TRUE(answers[0].body.empty());
    EXPECT_NE(answers[0].error.find("larger than 1048576 bytes"), std::string::npos) << answers[0].error;
    EXPECT_LT(peakResidentBytes() - before, 50l << 20);
}

TEST_F(HttpClientTest, CookieFromOneReplyIsSentWithTheNextAndGivenToTheHostForItsServer)
{
    send(HttpRequest::Type::Get, server.url("/set-cookie"), "", "set");
    send(HttpRequest::Type::Get, server.url("/show-cookie"), "", "show");
    waitForAnswers(2);
    EXPECT_TRUE(answers[0].succeeded);
    EXPECT_EQ(answers[1].body, "session=forge42");
    // The same cookies, asked for by host (another thread may ask: the store has its own lock).
    std::string forServer, forAnother;
    std::thread([&] {
        forServer = HttpClient::cookieHeader("127.0.0.1");
        forAnother = HttpClient::cookieHeader("example.org");
    }).join();
    EXPECT_EQ(forServer, "session=forge42");
    EXPECT_EQ(forAnother, "");
}

TEST_F(HttpClientTest, ShutdownWithRequestsOutstandingDropsThemAndReleasesTheirTargets)
{
    std::vector<std::string> events;
    auto* screen = new Screen(events);
    for (const char* path : {"/stall", "/echo", "/echo"}) {
        auto* request = new HttpRequest();
        request->setUrl(server.url(path));
        request->setRequestType(HttpRequest::Type::Post);
        request->setResponseCallback(screen, &Screen::onCompleted);
        HttpClient::getInstance()->send(request);
        request->release();
    }
    screen->release();
    // Let the first transfer get under way on the network thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    HttpClient::destroyInstance();
    engine::drainEngineThreadTasks();
    EXPECT_EQ(events, std::vector<std::string>{"destroyed"});

    // A new client works as before.
    send(HttpRequest::Type::Post, server.url("/echo"), "again", "again");
    waitForAnswers(1);
    EXPECT_TRUE(answers[0].succeeded);
    EXPECT_EQ(answers[0].body, "again");
}

// The host's side of the answers, as a session recorder and a replay use it.
class HttpAnswersTest : public HttpClientTest
{
protected:
    void TearDown() override
    {
        HttpClientTest::TearDown();
        HttpClient::setAnswers(engine::HttpAnswers::Live);
    }
};

// Held, every answer waits until the host releases it, whatever it is (a
// reply, an error status, a refused connection), and is told as the game sees it.
TEST_F(HttpAnswersTest, HeldAnswersWaitForTheHostAndAreToldAsTheGameSeesThem)
{
    HttpClient::setAnswers(engine::HttpAnswers::Held);
    RefusingPort refusing;
    HttpClient::getInstance()->setTimeoutForConnect(1);
    const unsigned long long before = HttpClient::requestsSent();
    send(HttpRequest::Type::Post, server.url("/echo"), "slot=1", "echo");
    send(HttpRequest::Type::Post, server.url("/broken"), "slot=2", "broken");
    send(HttpRequest::Type::Post, "http://127.0.0.1:" + std::to_string(refusing.port()) + "/echo", "slot=3",
         "refused");
    EXPECT_EQ(HttpClient::requestsSent(), before + 3);

    std::vector<engine::HttpExchange> released;
    drainUntil([&] {
        for (auto& exchange : HttpClient::releaseHeldAnswers())
            released.push_back(std::move(exchange));
        return released.size() >= 3;
    });
    engine::drainEngineThreadTasks(); // the frame after the last release
    ASSERT_EQ(released.size(), 3u);
    const struct
    {
        const char* sent;
        long code;
        const char* body;
        bool failed;
    } expected[] = {
        {"slot=1", 200, "slot=1", false}, {"slot=2", 500, "broken anvil", true}, {"slot=3", 0, "", true}};
    for (size_t i = 0; i < released.size(); ++i) {
        SCOPED_TRACE(expected[i].sent);
        EXPECT_EQ(released[i].number, before + 1 + i);
        EXPECT_EQ(released[i].type, HttpRequest::Type::Post);
        EXPECT_EQ(std::string(released[i].sent.begin(), released[i].sent.end()), expected[i].sent);
        EXPECT_EQ(released[i].code, expected[i].code);
        EXPECT_EQ(std::string(released[i].body.begin(), released[i].body.end()), expected[i].body);
        EXPECT_EQ(released[i].error.empty(), !expected[i].failed) << released[i].error;
    }
    // What the host was told is what the completions get.
    ASSERT_EQ(answers.size(), 3u);
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].succeeded, !expected[i].failed);
        EXPECT_EQ(answers[i].code, released[i].code);
        EXPECT_EQ(answers[i].body, expected[i].body);
        EXPECT_EQ(answers[i].error, released[i].error);
    }
}

TEST_F(HttpAnswersTest, AHeldAnswerIsUnderWayAndRunsOnlyInTheFrameAfterItsRelease)
{
    HttpClient::setAnswers(engine::HttpAnswers::Held);
    send(HttpRequest::Type::Post, server.url("/echo"), "held", "held");
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.bodies().empty() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the answer has long arrived
    engine::drainEngineThreadTasks();
    EXPECT_TRUE(answers.empty()) << "an answer was taken up before the host released it";
    EXPECT_EQ(HttpClient::transfersUnderWay(), 1);

    std::vector<engine::HttpExchange> released;
    drainUntil([&] {
        released = HttpClient::releaseHeldAnswers();
        return !released.empty();
    });
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(HttpClient::transfersUnderWay(), 0);
    EXPECT_TRUE(answers.empty()) << "a released answer runs at the start of the next frame";
    engine::drainEngineThreadTasks();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].body, "held");
}

// Scripted, nothing reaches the network: each request waits for the host's
// answer, which the completion gets exactly, in the frame after it.
TEST_F(HttpAnswersTest, ScriptedRequestsAreAnsweredByTheHostAlone)
{
    HttpClient::setAnswers(engine::HttpAnswers::Scripted);
    const unsigned long long first = HttpClient::requestsSent() + 1;
    send(HttpRequest::Type::Post, server.url("/echo"), "slot=1", "one");
    send(HttpRequest::Type::Post, server.url("/echo"), "slot=2", "two");
    EXPECT_EQ(HttpClient::transfersUnderWay(), 0) << "nothing is under way on the network";
    auto waiting = HttpClient::waitingRequest(first + 1);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->url, server.url("/echo"));
    EXPECT_EQ(std::string(waiting->sent.begin(), waiting->sent.end()), "slot=2");
    EXPECT_FALSE(HttpClient::waitingRequest(first + 2)) << "never sent";

    const std::string recorded = "{\"result\":100}";
    EXPECT_TRUE(HttpClient::answer(first + 1, 200, {recorded.begin(), recorded.end()}, ""));
    EXPECT_TRUE(HttpClient::answer(first, 0, {}, "Operation timed out after 20000 milliseconds"));
    EXPECT_FALSE(HttpClient::answer(first, 200, {}, "")) << "answered already";
    EXPECT_FALSE(HttpClient::waitingRequest(first));
    EXPECT_TRUE(answers.empty()) << "answers run at the start of the next frame";
    engine::drainEngineThreadTasks();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].tag, "two");
    EXPECT_TRUE(answers[0].succeeded);
    EXPECT_EQ(answers[0].body, recorded);
    EXPECT_EQ(answers[1].tag, "one");
    EXPECT_FALSE(answers[1].succeeded);
    EXPECT_EQ(answers[1].code, 0);
    EXPECT_EQ(answers[1].error, "Operation timed out after 20000 milliseconds");
    EXPECT_TRUE(server.bodies().empty()) << "a scripted request went to the network";
}

} // namespace
