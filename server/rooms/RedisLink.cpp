#include "RedisLink.h"

#include <hiredis/hiredis.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

#include <cstdio>
#include <stdexcept>

namespace anvilserver::rooms {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::chrono::milliseconds kLongestPause{1000};

RedisValue copyReply(const redisReply* reply)
{
    RedisValue value;
    if (!reply)
        return value;
    switch (reply->type) {
    case REDIS_REPLY_INTEGER:
        value.type = RedisValue::Type::Integer;
        value.integer = reply->integer;
        break;
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
    case REDIS_REPLY_ERROR:
        value.type = reply->type == REDIS_REPLY_STRING   ? RedisValue::Type::String
                     : reply->type == REDIS_REPLY_STATUS ? RedisValue::Type::Status
                                                         : RedisValue::Type::Error;
        value.text.assign(reply->str, reply->len);
        break;
    case REDIS_REPLY_ARRAY:
        value.type = RedisValue::Type::Array;
        for (std::size_t i = 0; i < reply->elements; ++i)
            value.items.push_back(copyReply(reply->element[i]));
        break;
    default:
        break;
    }
    return value;
}

RedisValue errorValue(const std::string& text)
{
    RedisValue value;
    value.type = RedisValue::Type::Error;
    value.text = text;
    return value;
}

} // namespace

const std::string& RedisValue::at(std::size_t i) const
{
    static const std::string kNone;
    return i < items.size() ? items[i].text : kNone;
}

RedisAddress RedisAddress::parse(const std::string& uri)
{
    constexpr std::string_view kScheme = "redis://";
    if (!uri.starts_with(kScheme))
        throw std::invalid_argument("not a redis:// address: " + uri);
    std::string rest = uri.substr(kScheme.size());
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    if (rest.find_first_of("@/?") != std::string::npos)
        throw std::invalid_argument("only redis://HOST:PORT is understood, not " + uri);
    RedisAddress address;
    const auto colon = rest.rfind(':');
    address.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
        const std::string port = rest.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(port) < 1 || std::stoi(port) > 65535)
            throw std::invalid_argument("not a port in " + uri);
        address.port = std::stoi(port);
    }
    if (address.host.empty())
        throw std::invalid_argument("no host in " + uri);
    return address;
}

RedisLink::RedisLink(asio::io_context& io, Options options)
    : m_io(io), m_options(std::move(options)), m_socket(io), m_timer(io), m_readBuffer(64 * 1024),
      m_reader(redisReaderCreate(), redisReaderFree)
{
}

RedisLink::~RedisLink() = default;

void RedisLink::start()
{
    m_stopped = false;
    connect();
}

void RedisLink::stop()
{
    m_stopped = true;
    m_timer.cancel();
    boost::system::error_code ignored;
    m_socket.close(ignored);
}

void RedisLink::connect()
{
    const std::uint64_t generation = ++m_generation;
    m_connected = false;
    m_reader.reset(redisReaderCreate());
    boost::system::error_code ignored;
    m_socket.close(ignored);
    m_socket = tcp::socket(m_io);
    boost::system::error_code error;
    const auto address = asio::ip::make_address(m_options.address.host, error);
    std::vector<tcp::endpoint> endpoints;
    if (!error) {
        endpoints.emplace_back(address, static_cast<unsigned short>(m_options.address.port));
    } else {
        tcp::resolver resolver(m_io);
        for (const auto& entry :
             resolver.resolve(m_options.address.host, std::to_string(m_options.address.port), error))
            endpoints.push_back(entry.endpoint());
    }
    if (endpoints.empty())
        return retryLater();
    m_timer.expires_after(m_options.connectTimeout);
    m_timer.async_wait([self = shared_from_this(), generation](boost::system::error_code waitError) {
        if (!waitError && self->m_generation == generation && !self->m_connected) {
            boost::system::error_code closing;
            self->m_socket.close(closing); // the connect below then fails and retries
        }
    });
    asio::async_connect(m_socket, endpoints,
                        [self = shared_from_this(), generation](boost::system::error_code connectError,
                                                                const tcp::endpoint&) {
                            if (self->m_stopped || self->m_generation != generation)
                                return;
                            if (connectError)
                                return self->retryLater();
                            boost::system::error_code ignoredOption;
                            self->m_socket.set_option(tcp::no_delay(true), ignoredOption);
                            self->askReady(generation);
                        });
}

// Redis takes connections as soon as it starts but answers every command with -LOADING while it reads its
// data back: the connection counts only once PING is answered with PONG (the connect time-out still runs).
void RedisLink::askReady(std::uint64_t generation)
{
    static const std::string kPing = "*1\r\n$4\r\nPING\r\n";
    asio::async_write(m_socket, asio::buffer(kPing),
                      [self = shared_from_this(), generation](boost::system::error_code error, std::size_t) {
                          if (self->m_stopped || self->m_generation != generation)
                              return;
                          if (error)
                              return self->notReady();
                          self->awaitPong(generation);
                      });
}

void RedisLink::awaitPong(std::uint64_t generation)
{
    m_socket.async_read_some(asio::buffer(m_readBuffer), [self = shared_from_this(), generation](
                                                             boost::system::error_code error, std::size_t n) {
        if (self->m_stopped || self->m_generation != generation)
            return;
        void* raw = nullptr;
        if (error || redisReaderFeed(self->m_reader.get(), self->m_readBuffer.data(), n) != REDIS_OK ||
            redisReaderGetReply(self->m_reader.get(), &raw) != REDIS_OK)
            return self->notReady();
        if (!raw)
            return self->awaitPong(generation); // the answer is not whole yet
        const RedisValue reply = copyReply(static_cast<redisReply*>(raw));
        freeReplyObject(raw);
        if (reply.type != RedisValue::Type::Status || reply.text != "PONG")
            return self->notReady();
        self->m_timer.cancel();
        self->m_connected = true;
        self->m_backoff = std::chrono::milliseconds(50);
        if (self->onConnected)
            self->onConnected();
        self->readSome();
        self->writeNext();
    });
}

void RedisLink::notReady()
{
    boost::system::error_code ignored;
    m_socket.close(ignored);
    retryLater();
}

void RedisLink::retryLater()
{
    if (m_stopped)
        return;
    m_timer.expires_after(m_backoff);
    m_backoff = std::min(kLongestPause, m_backoff * 2);
    m_timer.async_wait([self = shared_from_this()](boost::system::error_code error) {
        if (!error && !self->m_stopped)
            self->connect();
    });
}

// The replies of what was written are lost with the connection: each is told so. What waits goes out on
// the next connection.
void RedisLink::lost()
{
    const bool wasConnected = m_connected;
    m_connected = false;
    m_writing = false;
    m_writeBuffer.clear();
    ++m_generation;
    boost::system::error_code ignored;
    m_socket.close(ignored);
    // A subscriber's subscriptions are made afresh on the next connection (onConnected).
    if (m_options.subscriber)
        m_waiting.clear();
    std::deque<Callback> unanswered;
    unanswered.swap(m_inFlight);
    for (auto& done : unanswered)
        if (done)
            done(errorValue("ERR connection to Redis lost"), true);
    if (wasConnected && onLost)
        onLost();
    retryLater();
}

void RedisLink::readSome()
{
    const std::uint64_t generation = m_generation;
    m_socket.async_read_some(asio::buffer(m_readBuffer), [self = shared_from_this(), generation](
                                                             boost::system::error_code error, std::size_t n) {
        if (self->m_stopped || self->m_generation != generation)
            return;
        if (error)
            return self->lost();
        if (redisReaderFeed(self->m_reader.get(), self->m_readBuffer.data(), n) != REDIS_OK)
            return self->lost();
        while (true) {
            void* raw = nullptr;
            if (redisReaderGetReply(self->m_reader.get(), &raw) != REDIS_OK) {
                std::fprintf(stderr, "anvilcrest-server: rooms: unreadable reply from Redis\n");
                return self->lost();
            }
            if (!raw)
                break;
            RedisValue reply = copyReply(static_cast<redisReply*>(raw));
            freeReplyObject(raw);
            if (self->m_options.subscriber) {
                if (self->onPush)
                    self->onPush(reply);
                continue;
            }
            if (self->m_inFlight.empty())
                continue; // nothing asked for it
            Callback done = std::move(self->m_inFlight.front());
            self->m_inFlight.pop_front();
            if (done)
                done(reply, false);
            if (self->m_generation != generation)
                return; // the callback stopped or broke the link
        }
        self->readSome();
    });
}

void RedisLink::enqueue(const std::vector<std::string>& args, Callback done, bool first)
{
    if (!first && m_waiting.size() >= m_options.maxWaiting) {
        if (done)
            done(errorValue("ERR too many commands waiting for Redis"), false);
        return;
    }
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const auto& arg : args) {
        argv.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    char* formatted = nullptr;
    const int length =
        redisFormatCommandArgv(&formatted, static_cast<int>(args.size()), argv.data(), lengths.data());
    if (length < 0) {
        if (done)
            done(errorValue("ERR command not formatted"), false);
        return;
    }
    Pending pending{std::string(formatted, static_cast<std::size_t>(length)), std::move(done)};
    redisFreeCommand(formatted);
    if (first)
        m_waiting.push_front(std::move(pending));
    else
        m_waiting.push_back(std::move(pending));
    writeNext();
}

void RedisLink::command(const std::vector<std::string>& args, Callback done)
{
    enqueue(args, std::move(done), false);
}

void RedisLink::commandFirst(const std::vector<std::string>& args, Callback done)
{
    enqueue(args, std::move(done), true);
}

// Everything waiting goes out in one write; the next write starts when it has left.
void RedisLink::writeNext()
{
    if (!m_connected || m_writing || m_waiting.empty())
        return;
    m_writeBuffer.clear();
    while (!m_waiting.empty() && m_writeBuffer.size() < 256 * 1024) {
        m_writeBuffer += m_waiting.front().bytes;
        if (!m_options.subscriber)
            m_inFlight.push_back(std::move(m_waiting.front().done));
        m_waiting.pop_front();
    }
    m_writing = true;
    const std::uint64_t generation = m_generation;
    asio::async_write(m_socket, asio::buffer(m_writeBuffer),
                      [self = shared_from_this(), generation](boost::system::error_code error, std::size_t) {
                          if (self->m_stopped || self->m_generation != generation)
                              return;
                          self->m_writing = false;
                          if (error)
                              return self->lost();
                          self->writeNext();
                      });
}

} // namespace anvilserver::rooms
