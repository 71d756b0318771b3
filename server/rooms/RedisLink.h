#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct redisReader;

namespace anvilserver::rooms {

// One reply of Redis, copied out of hiredis's reader.
struct RedisValue
{
    enum class Type
    {
        Nil,
        Integer,
        String,
        Status,
        Error,
        Array,
    };
    Type type = Type::Nil;
    long long integer = 0;
    std::string text; // a string, status or error
    std::vector<RedisValue> items;

    bool isError() const { return type == Type::Error; }
    // The i-th item's text, or "" when there is none.
    const std::string& at(std::size_t i) const;
};

// Where Redis listens: redis://HOST:PORT (no user, password or database number: the server is on a
// private network or loopback, as the game's database is).
struct RedisAddress
{
    std::string host;
    int port = 6379;

    // Throws std::invalid_argument naming what is wrong.
    static RedisAddress parse(const std::string& uri);
};

// One connection to Redis on an Asio io_context, its commands formatted and its replies read by hiredis.
// Commands are pipelined; each callback runs once, in the order the commands were given, on the
// io_context's thread. While the connection is down commands wait (up to a bound) and go out once it is
// back; a command that was on its way when the connection broke is answered with an error and
// `maybeApplied` set, because Redis may have run it. The link reconnects by itself, pausing a little
// longer after each failure, and a connection is used once Redis says it is ready (a Redis that has just
// started answers -LOADING until it has read its data back).
//
// A subscriber link (SUBSCRIBE mode) takes no callbacks: every reply it reads goes to `onPush`.
class RedisLink : public std::enable_shared_from_this<RedisLink>
{
public:
    using Callback = std::function<void(const RedisValue& reply, bool maybeApplied)>;

    struct Options
    {
        RedisAddress address;
        bool subscriber = false;
        std::size_t maxWaiting = 100000; // commands held while disconnected; more are refused at once
        std::chrono::milliseconds connectTimeout{2000};
    };

    RedisLink(boost::asio::io_context& io, Options options);
    ~RedisLink();
    RedisLink(const RedisLink&) = delete;
    RedisLink& operator=(const RedisLink&) = delete;

    // Runs after each (re)connection, before any waiting command goes out; commands it gives go first.
    std::function<void()> onConnected;
    // Runs when an established connection is lost.
    std::function<void()> onLost;
    // A subscriber link's messages and subscription confirmations.
    std::function<void(const RedisValue& push)> onPush;

    void start();
    void stop();
    bool connected() const { return m_connected; }

    // All on the io_context's thread.
    void command(const std::vector<std::string>& args, Callback done = {});
    // Goes out before the commands that are waiting (used by onConnected).
    void commandFirst(const std::vector<std::string>& args, Callback done = {});

private:
    struct Pending
    {
        std::string bytes;
        Callback done;
    };

    void connect();
    void askReady(std::uint64_t generation);
    void awaitPong(std::uint64_t generation);
    void notReady();
    void retryLater();
    void lost();
    void readSome();
    void writeNext();
    void enqueue(const std::vector<std::string>& args, Callback done, bool first);

    boost::asio::io_context& m_io;
    Options m_options;
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_timer;
    std::chrono::milliseconds m_backoff{50};
    bool m_connected = false, m_stopped = false, m_writing = false;
    std::uint64_t m_generation = 0;  // which connection a completion belongs to
    std::deque<Pending> m_waiting;   // not yet written
    std::deque<Callback> m_inFlight; // written, awaiting their replies
    std::string m_writeBuffer;
    std::vector<char> m_readBuffer;
    std::unique_ptr<redisReader, void (*)(redisReader*)> m_reader;
};

} // namespace anvilserver::rooms
