#include "HttpFront.h"

#include "HttpUpgrade.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <sys/resource.h>

#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace anvilserver {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// After a refusal the client may still be sending the body it announced; reading a little of it before
// closing lets the refusal reach the client instead of being lost to a reset.
constexpr std::size_t kDrainBytes = 1 << 20;
constexpr std::chrono::milliseconds kDrainTime{1000};
constexpr std::chrono::milliseconds kAcceptPause{50}; // out of descriptors: try again shortly

class Connection;

// One event loop on one thread. A connection stays on one loop for its whole life, and a complete request
// is answered right in the handler that read it: no thread hands a request to another (on loopback such a
// hand-off costs more than the rule itself), and a client, slow or idle, holds no thread, only a socket
// and a timer. While a loop runs a rule its other connections wait; with as many loops as threads that is
// the wait a pool of that many workers would impose.
struct Loop
{
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(context);
};

} // namespace

struct FrontState
{
    FrontLimits limits;
    HttpFront::Handler handler;
    HttpFront::Refusal refusal;
    HttpFront::Upgrade upgrade;

    // Declared before the loops: the connections their queued handlers still hold unregister here when the
    // loops are destroyed.
    mutable std::mutex mutex;
    std::size_t open = 0;
    std::list<std::weak_ptr<Connection>> idle; // oldest first

    std::vector<std::unique_ptr<Loop>> loops; // the first only accepts and watches for signals
    std::size_t nextLoop = 0;                 // used by the accepting loop alone
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> acceptPause;
    std::optional<asio::signal_set> signals;

    FrontState(FrontLimits l, HttpFront::Handler h, HttpFront::Refusal r, HttpFront::Upgrade u)
        : limits(l), handler(std::move(h)), refusal(std::move(r)), upgrade(std::move(u))
    {
        for (int i = 0; i <= std::max(1, limits.workers); ++i)
            loops.push_back(std::make_unique<Loop>());
    }

    asio::io_context& acceptingLoop() { return loops.front()->context; }
    void accept();
    void admit(const std::shared_ptr<Connection>& connection);
};

namespace {

// A connection lives on one loop, so its handlers never run at the same time and its state needs no lock.
class Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection(FrontState& state, tcp::socket socket)
        : m_state(state), m_socket(std::move(socket)), m_timer(m_socket.get_executor()),
          m_buffer(state.limits.maxHeaderBytes + 64 * 1024)
    {
        boost::system::error_code ignored;
        m_socket.set_option(tcp::no_delay(true), ignored); // small replies: no waiting for delayed ACKs
        m_socket.non_blocking(true, ignored); // a write never holds a thread for a client that does not read
        boost::system::error_code peerError;
        auto peer = m_socket.remote_endpoint(peerError);
        if (!peerError)
            m_peer = peer.address().to_string();
    }

    ~Connection()
    {
        std::lock_guard lock(m_state.mutex);
        --m_state.open;
    }

    auto executor() { return m_socket.get_executor(); }
    void start() { waitForRequest(); }

    // Closes the socket, which ends whatever is pending on it.
    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        leaveIdle();
        m_timer.cancel();
        boost::system::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

    // Called by the registry, under its lock, when it takes this idle connection to close it: from then on
    // its wait for a request ends in the close the registry posted, never in a request.
    void evict()
    {
        m_idle = false;
        m_evicted = true;
    }

private:
    // The one deadline of the current step; on expiry the connection is closed.
    void armDeadline(std::chrono::milliseconds duration)
    {
        const std::uint64_t step = ++m_step;
        m_timer.expires_after(duration);
        m_timer.async_wait([self = shared_from_this(), step](boost::system::error_code error) {
            // A wait that completed just before the step changed is not the current deadline.
            if (!error && self->m_step == step)
                self->close();
        });
    }

    void disarmDeadline()
    {
        ++m_step;
        m_timer.cancel();
    }

    void enterIdle()
    {
        std::lock_guard lock(m_state.mutex);
        m_idleAt = m_state.idle.insert(m_state.idle.end(), weak_from_this());
        m_idle = true;
    }

    // False when the registry evicted the connection.
    bool leaveIdle()
    {
        std::lock_guard lock(m_state.mutex);
        if (m_idle)
            m_state.idle.erase(m_idleAt);
        m_idle = false;
        return !m_evicted;
    }

    void waitForRequest()
    {
        if (m_buffer.size() > 0) // the next request is already here (pipelined)
            return readHeader();
        enterIdle();
        armDeadline(m_state.limits.idleTimeout);
        m_socket.async_wait(tcp::socket::wait_read,
                            [self = shared_from_this()](boost::system::error_code error) {
                                if (!self->leaveIdle() || error || self->m_closed)
                                    return self->close();
                                self->readHeader();
                            });
    }

    void readHeader()
    {
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_state.limits.maxHeaderBytes));
        // A declared length is judged as the header ends, before the path is known: the larger limit first,
        // the path's own once the header is read (onHeader).
        m_parser->body_limit(
            std::max(m_state.limits.maxBodyBytes, largeBodies() ? m_state.limits.maxLargeBodyBytes : 0));
        armDeadline(m_state.limits.requestDeadline); // covers the headers and the body together
        http::async_read_header(m_socket, m_buffer, *m_parser,
                                [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                                    self->onHeader(error);
                                });
    }

    void onHeader(boost::system::error_code error)
    {
        if (error)
            return onReadError(error);
        const bool large = largeBodies() && path().starts_with(m_state.limits.largeBodyPath);
        const std::size_t limit = large ? m_state.limits.maxLargeBodyBytes : m_state.limits.maxBodyBytes;
        if (m_parser->content_length() && *m_parser->content_length() > limit)
            return refuse(m_state.refusal(path(), 413));
        m_parser->body_limit(limit);
        auto expect = m_parser->get()[http::field::expect];
        if (!boost::beast::iequals(expect, "100-continue"))
            return readBody();
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(m_socket, asio::buffer(kContinue, sizeof kContinue - 1),
                          [self = shared_from_this()](boost::system::error_code writeError, std::size_t) {
                              if (writeError)
                                  return self->close();
                              self->readBody();
                          });
    }

    void readBody()
    {
        http::async_read(m_socket, m_buffer, *m_parser,
                         [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                             if (error)
                                 return self->onReadError(error);
                             self->dispatch();
                         });
    }

    bool largeBodies() const { return !m_state.limits.largeBodyPath.empty(); }

    std::string path() const
    {
        if (!m_parser) // the request line is kept as soon as it is read, before the header fields
            return {};
        std::string_view target(m_parser->get().target().data(), m_parser->get().target().size());
        return std::string(target.substr(0, target.find('?')));
    }

    void onReadError(boost::system::error_code error)
    {
        const bool malformed =
            error.category() == http::make_error_code(http::error::body_limit).category() &&
            error != http::error::end_of_stream && error != http::error::partial_message;
        if (m_closed || !malformed)
            return close(); // the client went away or ran out of time
        int status = error == http::error::body_limit ? 413 : error == http::error::header_limit ? 431 : 400;
        refuse(m_state.refusal(path(), status));
    }

    void dispatch()
    {
        disarmDeadline(); // the work is ours now; the client is not kept to a deadline for it
        if (m_state.upgrade && boost::beast::websocket::is_upgrade(m_parser->get()))
            return handOver();
        HttpRequest request;
        request.path = path();
        auto message = m_parser->release();
        request.method = std::string(message.method_string());
        request.post = message.method() == http::verb::post;
        const bool head = message.method() == http::verb::head;
        request.body = std::move(message.body());
        request.cookie = std::string(message[http::field::cookie]);
        request.csrfToken = std::string(message["X-CSRF-Token"]);
        request.authorization = std::string(message[http::field::authorization]);
        request.host = std::string(message[http::field::host]);
        request.origin = std::string(message[http::field::origin]);
        std::string_view target(message.target().data(), message.target().size());
        if (auto mark = target.find('?'); mark != std::string_view::npos)
            request.query = std::string(target.substr(mark + 1));
        request.peer = m_peer;
        const bool keepAlive = message.keep_alive();
        m_http10 = message.version() == 10;
        m_parser.reset();
        HttpReply reply;
        try {
            reply = m_state.handler(request);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "anvilcrest-server: %s: %s\n", request.path.c_str(), e.what());
            reply = m_state.refusal(request.path, 500);
        }
        write(reply, keepAlive ? After::KeepAlive : After::Close, head);
    }

    // The connection leaves the front with its request: from here on the upgrade's receiver owns it.
    void handOver()
    {
        m_closed = true;
        m_timer.cancel();
        UpgradeRequest request{std::move(m_socket), m_parser->release(), m_peer};
        m_parser.reset();
        m_state.upgrade(std::move(request));
    }

    enum class After
    {
        KeepAlive, // wait for the next request
        Close,
        Drain, // the request was refused unread: read what the client still sends, briefly, then close
    };

    // A reply to HEAD has the headers only: a body there would be read as the start of the next reply.
    void write(const HttpReply& reply, After after, bool headersOnly = false)
    {
        if (m_closed)
            return;
        const auto reason = http::obsolete_reason(static_cast<http::status>(reply.status));
        m_out.assign("HTTP/1.1 ").append(std::to_string(reply.status)).append(" ");
        m_out.append(reason.data(), reason.size()).append("\r\nContent-Type: ").append(reply.contentType);
        if (!reply.setCookie.empty())
            m_out.append("\r\nSet-Cookie: ").append(reply.setCookie);
        for (const auto& [name, value] : reply.headers)
            m_out.append("\r\n").append(name).append(": ").append(value);
        if (after != After::KeepAlive)
            m_out.append("\r\nConnection: close");
        else if (m_http10)
            m_out.append("\r\nConnection: keep-alive");
        m_out.append("\r\nContent-Length: ").append(std::to_string(reply.body.size())).append("\r\n\r\n");
        if (!headersOnly)
            m_out.append(reply.body);
        // A reply almost always fits the socket's buffer and leaves at once; only the rest of a longer one
        // waits for the client, asynchronously.
        boost::system::error_code error;
        std::size_t written = m_socket.write_some(asio::buffer(m_out), error);
        if (error == asio::error::would_block)
            error = {}, written = 0;
        if (error)
            return close();
        if (written == m_out.size())
            return afterWrite(after);
        armDeadline(m_state.limits.writeDeadline);
        asio::async_write(m_socket, asio::buffer(m_out.data() + written, m_out.size() - written),
                          [self = shared_from_this(), after](boost::system::error_code rest, std::size_t) {
                              if (rest)
                                  return self->close();
                              self->afterWrite(after);
                          });
    }

    void afterWrite(After after)
    {
        if (after == After::Close)
            return close();
        if (after == After::Drain)
            return drain();
        waitForRequest();
    }

    void refuse(const HttpReply& reply) { write(reply, After::Drain); }

    void drain()
    {
        boost::system::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        m_buffer.clear();
        m_drained = 0;
        armDeadline(kDrainTime);
        drainSome();
    }

    void drainSome()
    {
        m_socket.async_read_some(m_buffer.prepare(16 * 1024),
                                 [self = shared_from_this()](boost::system::error_code error, std::size_t n) {
                                     self->m_drained += n;
                                     if (error || self->m_drained >= kDrainBytes)
                                         return self->close();
                                     self->drainSome();
                                 });
    }

    FrontState& m_state;
    tcp::socket m_socket;

    asio::steady_timer m_timer;
    boost::beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::string m_out;  // the reply being written
    std::string m_peer; // the client's address
    bool m_http10 = false;
    std::uint64_t m_step = 0; // which deadline is current
    std::size_t m_drained = 0;
    bool m_closed = false;
    // Guarded by the registry's mutex:
    bool m_idle = false, m_evicted = false;
    std::list<std::weak_ptr<Connection>>::iterator m_idleAt;
};

} // namespace

void FrontState::accept()
{
    nextLoop = nextLoop % (loops.size() - 1) + 1;
    acceptor->async_accept(loops[nextLoop]->context,
                           [this](boost::system::error_code error, tcp::socket socket) {
                               if (error == asio::error::operation_aborted || !acceptor->is_open())
                                   return;
                               if (error) {
                                   // Out of descriptors (or a handshake the client gave up): pause instead of
                                   // spinning.
                                   acceptPause->expires_after(kAcceptPause);
                                   acceptPause->async_wait([this](boost::system::error_code waitError) {
                                       if (!waitError)
                                           accept();
                                   });
                                   return;
                               }
                               auto connection = std::make_shared<Connection>(*this, std::move(socket));
                               {
                                   std::lock_guard lock(mutex);
                                   ++open;
                               }
                               asio::post(connection->executor(), [this, connection] { admit(connection); });
                               accept();
                           });
}

// Past the cap, the connection that has been idle the longest makes room; when none is idle the newcomer
// is the one turned away (every other connection is busy with a request that has a deadline).
void FrontState::admit(const std::shared_ptr<Connection>& connection)
{
    std::shared_ptr<Connection> evicted;
    bool over = false;
    {
        std::lock_guard lock(mutex);
        over = open > limits.maxConnections;
        while (over && !idle.empty() && !evicted) {
            evicted = idle.front().lock();
            idle.pop_front();
            if (evicted)
                evicted->evict();
        }
    }
    if (evicted)
        asio::post(evicted->executor(), [evicted] { evicted->close(); });
    else if (over)
        return connection->close();
    connection->start();
}

HttpFront::HttpFront(FrontLimits limits, Handler handler, Refusal refusal, Upgrade upgrade)
    : m_state(
          std::make_unique<FrontState>(limits, std::move(handler), std::move(refusal), std::move(upgrade)))
{
}

HttpFront::~HttpFront()
{
    stop();
}

int HttpFront::bind(const std::string& host, int port)
{
    // Every connection is a descriptor: allow as many as the system lets this process have, so that the
    // connection cap, not the descriptor limit, decides who is served.
    // What the limit cannot hold lowers the cap: past it, accepting would fail instead of evicting. The
    // loops' database connections need about three descriptors each.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        if (files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
            getrlimit(RLIMIT_NOFILE, &files);
        }
        const rlim_t reserved = 64 + 3 * static_cast<rlim_t>(m_state->loops.size());
        if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < m_state->limits.maxConnections + reserved)
            m_state->limits.maxConnections =
                files.rlim_cur > 2 * reserved ? files.rlim_cur - reserved : reserved;
    }
    auto& context = m_state->acceptingLoop();
    boost::system::error_code error;
    auto address = asio::ip::make_address(host, error);
    if (error || port < 0 || port > 65535)
        return -1;
    tcp::acceptor acceptor(context);
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return -1;
    int bound = acceptor.local_endpoint().port();
    m_state->acceptor.emplace(std::move(acceptor));
    m_state->acceptPause.emplace(context);
    return bound;
}

void HttpFront::run()
{
    if (!m_state->acceptor)
        return;
    m_state->accept();
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < m_state->loops.size(); ++i)
        threads.emplace_back([this, i] { m_state->loops[i]->context.run(); });
    m_state->acceptingLoop().run();
    for (auto& thread : threads)
        thread.join();
}

void HttpFront::stop()
{
    for (auto& loop : m_state->loops)
        loop->context.stop();
}

void HttpFront::stopOnSignals()
{
    m_state->signals.emplace(m_state->acceptingLoop(), SIGINT, SIGTERM);
    m_state->signals->async_wait([this](boost::system::error_code error, int) {
        if (!error)
            stop();
    });
}

std::size_t HttpFront::openConnections() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->open;
}

std::size_t HttpFront::idleConnections() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->idle.size();
}

} // namespace anvilserver
