// The Redis link against a stand-in Redis that has just started: it accepts
// connections at once but, while it reads its data back, answers every command
// with -LOADING, as Redis does.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "RedisLink.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using anvilserver::rooms::RedisAddress;
using anvilserver::rooms::RedisLink;
using anvilserver::rooms::RedisValue;

// Answers the first `loadingCommands` commands it is sent with -LOADING, then
// PING with PONG and anything else with OK. A command is one RESP array of bulk
// strings, as a client sends it.
class LoadingRedis
{
public:
    explicit LoadingRedis(int loadingCommands)
        : m_acceptor(m_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), m_left(loadingCommands)
    {
        m_thread = std::thread([this] { serve(); });
    }
    ~LoadingRedis()
    {
        m_stopping = true;
        boost::system::error_code ignored;
        tcp::socket wake(m_io);
        wake.connect(m_acceptor.local_endpoint(), ignored);
        m_thread.join();
    }
    int port() const { return m_acceptor.local_endpoint().port(); }

private:
    void serve()
    {
        while (!m_stopping) {
            tcp::socket client(m_io);
            boost::system::error_code error;
            m_acceptor.accept(client, error);
            if (error || m_stopping)
                return;
            // One client at a time, until it goes away (the link closes a connection that is not ready).
            asio::streambuf in;
            while (!m_stopping) {
                std::string command;
                if (!readCommand(client, in, command))
                    break;
                const std::string reply =
                    m_left > 0          ? (--m_left, "-LOADING Redis is loading the dataset in memory\r\n")
                    : command == "PING" ? "+PONG\r\n"
                                        : "+OK\r\n";
                asio::write(client, asio::buffer(reply), error);
                if (error)
                    break;
            }
        }
    }

    // Reads one command and gives its name.
    static bool readCommand(tcp::socket& client, asio::streambuf& in, std::string& name)
    {
        boost::system::error_code error;
        auto line = [&](std::string& text) {
            asio::read_until(client, in, "\r\n", error);
            if (error)
                return false;
            std::istream stream(&in);
            std::getline(stream, text);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            return true;
        };
        std::string header;
        if (!line(header) || header.empty() || header[0] != '*')
            return false;
        const int parts = std::stoi(header.substr(1));
        for (int i = 0; i < parts; ++i) {
            std::string length, value;
            if (!line(length) || !line(value))
                return false;
            if (i == 0)
                name = value;
        }
        return true;
    }

    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::atomic<int> m_left;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// A command given while Redis still loads is answered by Redis once it is ready, not with the -LOADING
// of its start: a room message sent right after a restart must not be refused as "unavailable".
TEST(RedisLink, ARedisStillLoadingItsDataIsWaitedFor)
{
    for (int loading : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(loading) + " commands answered with -LOADING");
        LoadingRedis redis(loading);
        asio::io_context io;
        auto link =
            std::make_shared<RedisLink>(io, RedisLink::Options{RedisAddress{"127.0.0.1", redis.port()}});
        link->start();
        bool answered = false;
        RedisValue reply;
        link->command({"SET", "room", "message"}, [&](const RedisValue& value, bool) {
            reply = value;
            answered = true;
            link->stop();
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!answered && std::chrono::steady_clock::now() < deadline)
            io.run_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(answered);
        EXPECT_FALSE(reply.isError()) << reply.text;
        EXPECT_EQ(reply.text, "OK");
    }
}

} // namespace
