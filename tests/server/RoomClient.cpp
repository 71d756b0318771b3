#include "RoomClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <stdexcept>

namespace anvilserver::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct RoomClient::State
{
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    beast::flat_buffer in;
    std::deque<std::pair<bool, std::string>> out; // binary?, bytes
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> events;
    bool open = true;
    int closeCode = 0;

    void read()
    {
        ws.async_read(in, [this](beast::error_code error, std::size_t) {
            std::lock_guard lock(mutex);
            if (error) {
                open = false;
                closeCode = ws.reason().code;
                changed.notify_all();
                return;
            }
            events.push_back(beast::buffers_to_string(in.data()));
            in.consume(in.size());
            changed.notify_all();
            asio::post(io, [this] { read(); });
        });
    }

    void write()
    {
        if (out.empty())
            return;
        ws.binary(out.front().first);
        ws.async_write(asio::buffer(out.front().second), [this](beast::error_code, std::size_t) {
            out.pop_front();
            write();
        });
    }
};

namespace {

void handshake(websocket::stream<tcp::socket>& ws, asio::io_context& io, int port,
               const RoomClient::Options& o, websocket::response_type* response)
{
    tcp::resolver resolver(io);
    asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws.set_option(websocket::stream_base::decorator([o](websocket::request_type& request) {
        if (!o.cookie.empty())
            request.set(http::field::cookie, o.cookie);
        if (!o.origin.empty())
            request.set(http::field::origin, o.origin);
    }));
    const std::string host = "127.0.0.1:" + std::to_string(port);
    if (response)
        ws.handshake(*response, host, o.path);
    else
        ws.handshake(host, o.path);
}

} // namespace

RoomClient::RoomClient(int port, Options options) : m_state(std::make_shared<State>())
{
    handshake(m_state->ws, m_state->io, port, options, nullptr);
    m_state->read();
    m_thread = std::thread([state = m_state] { state->io.run(); });
}

RoomClient::~RoomClient()
{
    asio::post(m_state->io, [state = m_state] {
        beast::error_code ignored;
        state->ws.next_layer().close(ignored);
    });
    m_thread.join();
}

// Beast's handshake keeps no refused answer, so the upgrade is asked for by hand here.
std::pair<int, std::string> RoomClient::refusal(int port, const Options& options)
{
    asio::io_context io;
    tcp::socket socket(io);
    tcp::resolver resolver(io);
    asio::connect(socket, resolver.resolve("127.0.0.1", std::to_string(port)));
    http::request<http::empty_body> request(http::verb::get, options.path, 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    request.set(http::field::connection, "Upgrade");
    request.set(http::field::upgrade, "websocket");
    request.set(http::field::sec_websocket_version, "13");
    request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    if (!options.cookie.empty())
        request.set(http::field::cookie, options.cookie);
    if (!options.origin.empty())
        request.set(http::field::origin, options.origin);
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    if (response.result_int() == 101)
        return {0, ""};
    return {static_cast<int>(response.result_int()), response.body()};
}

void RoomClient::send(const std::string& frame)
{
    asio::post(m_state->io, [state = m_state, frame] {
        state->out.emplace_back(false, frame);
        if (state->out.size() == 1)
            state->write();
    });
}

void RoomClient::sendBinary(const std::string& bytes)
{
    asio::post(m_state->io, [state = m_state, bytes] {
        state->out.emplace_back(true, bytes);
        if (state->out.size() == 1)
            state->write();
    });
}

void RoomClient::drop()
{
    asio::post(m_state->io, [state = m_state] {
        beast::error_code ignored;
        state->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        state->ws.next_layer().close(ignored);
    });
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait_for(lock, std::chrono::seconds(5), [this] { return !m_state->open; });
}

void RoomClient::close()
{
    asio::post(m_state->io, [state = m_state] {
        state->ws.async_close(websocket::close_code::normal, [](beast::error_code) {});
    });
}

rapidjson::Document RoomClient::await(const std::string& ev, std::chrono::milliseconds within)
{
    std::unique_lock lock(m_state->mutex);
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (true) {
        for (auto it = m_state->events.begin(); it != m_state->events.end(); ++it) {
            rapidjson::Document doc;
            doc.Parse(it->c_str());
            if (doc.IsObject() && doc.HasMember("ev") && doc["ev"].IsString() &&
                ev == doc["ev"].GetString()) {
                m_state->events.erase(it);
                return doc;
            }
        }
        if (!m_state->open || m_state->changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            std::string seen;
            for (const auto& e : m_state->events)
                seen += e + "\n";
            throw std::runtime_error(
                "no \"" + ev + "\" event (connection " +
                (m_state->open ? "open" : "closed " + std::to_string(m_state->closeCode)) + "); got:\n" +
                seen);
        }
    }
}

std::vector<rapidjson::Document> RoomClient::take(const std::string& ev)
{
    std::lock_guard lock(m_state->mutex);
    std::vector<rapidjson::Document> found;
    for (auto it = m_state->events.begin(); it != m_state->events.end();) {
        rapidjson::Document doc;
        doc.Parse(it->c_str());
        if (doc.IsObject() && doc.HasMember("ev") && doc["ev"].IsString() && ev == doc["ev"].GetString()) {
            found.push_back(std::move(doc));
            it = m_state->events.erase(it);
        } else {
            ++it;
        }
    }
    return found;
}

int RoomClient::closeCode(std::chrono::milliseconds within)
{
    std::unique_lock lock(m_state->mutex);
    if (!m_state->changed.wait_for(lock, within, [this] { return !m_state->open; }))
        throw std::runtime_error("the connection is still open");
    return m_state->closeCode;
}

bool RoomClient::isOpen()
{
    std::lock_guard lock(m_state->mutex);
    return m_state->open;
}

std::string roomMessage(const std::string& mpid, int type, const std::string& extra)
{
    return "{\"mpid\":\"" + mpid + "\", \"mpidx\":" + mpid + ", \"type\":" + std::to_string(type) + extra +
           "}";
}

std::string sendFrame(const std::string& message)
{
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> w(out);
    w.StartObject();
    w.Key("op");
    w.String("send");
    w.Key("text");
    w.String(message.data(), static_cast<rapidjson::SizeType>(message.size()));
    w.EndObject();
    return out.GetString();
}

} // namespace anvilserver::test
