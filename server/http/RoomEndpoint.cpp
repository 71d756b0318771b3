#include "RoomEndpoint.h"

#include "Datastore.h"
#include "PlayerStore.h"
#include "ProfileRules.h"
#include "ResultCodes.h"
#include "Sessions.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <regex>
#include <utility>

namespace anvilserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using rooms::RoomRequest;

constexpr std::size_t kMaxOutgoingBytes = 1 << 20; // what waits for a client that does not read
constexpr std::size_t kMaxInvitees = 3;
constexpr std::size_t kMaxNameBytes = 64;
constexpr std::chrono::seconds kHandshakeTime{10};

// A bad frame: the connection ends with `code`.
struct BadFrame
{
    int code;
    const char* reason;
};

const rapidjson::Value* field(const rapidjson::Value& object, const char* name)
{
    auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

std::string textField(const rapidjson::Value& object, const char* name, std::size_t maxBytes, bool required)
{
    const rapidjson::Value* value = field(object, name);
    if (!value && required)
        throw BadFrame{RoomEndpoint::kCloseMalformed, "a field is missing"};
    if (!value)
        return {};
    if (!value->IsString() || value->GetStringLength() > maxBytes)
        throw BadFrame{RoomEndpoint::kCloseMalformed, "a field is not a short text"};
    return std::string(value->GetString(), value->GetStringLength());
}

int intField(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* value = field(object, name);
    if (!value || !value->IsInt())
        throw BadFrame{RoomEndpoint::kCloseMalformed, "a field is not a number"};
    return value->GetInt();
}

// A room message must be a JSON object that names this player as its sender: "mpid" as the text of its
// id and, when present, "mpidx" as the same number.
void checkSender(const std::string& text, const std::string& mpid)
{
    rapidjson::Document message;
    message.Parse(text.c_str(), text.size());
    if (message.HasParseError() || !message.IsObject())
        throw BadFrame{RoomEndpoint::kCloseMalformed, "a room message is a JSON object"};
    const rapidjson::Value* sender = field(message, "mpid");
    if (!sender || !sender->IsString() ||
        mpid != std::string_view(sender->GetString(), sender->GetStringLength()))
        throw BadFrame{RoomEndpoint::kCloseViolation, "the message is not this player's"};
    if (const rapidjson::Value* number = field(message, "mpidx"))
        if (!number->IsInt64() || std::to_string(number->GetInt64()) != mpid)
            throw BadFrame{RoomEndpoint::kCloseViolation, "the message is not this player's"};
}

bool roomIdShape(const std::string& text)
{
    static const std::regex shape("[0-9a-f]{32}");
    return std::regex_match(text, shape);
}

bool entryIdShape(const std::string& text)
{
    static const std::regex shape("[0-9]{1,20}-[0-9]{1,20}");
    return text.empty() || std::regex_match(text, shape);
}

// Frames a connection may send, as a bucket that fills at the rate and holds a second's worth.
class RateLimit
{
public:
    explicit RateLimit(int perSecond) : m_rate(perSecond), m_tokens(perSecond) {}
    bool take()
    {
        const auto now = std::chrono::steady_clock::now();
        m_tokens =
            std::min<double>(m_rate, m_tokens + m_rate * std::chrono::duration<double>(now - m_last).count());
        m_last = now;
        if (m_tokens < 1)
            return false;
        m_tokens -= 1;
        return true;
    }

private:
    double m_rate, m_tokens;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

// One upgraded connection on the event loop that accepted it. Its reads, writes and closing all run
// there; the room service reaches it through deliver() and close(), which hand over to that loop.
class RoomSocket : public rooms::RoomPeer, public std::enable_shared_from_this<RoomSocket>
{
public:
    RoomSocket(tcp::socket socket, rooms::RoomService& service, Datastore& store, std::int64_t playerId,
               rooms::RoomIdentity who)
        : m_ws(std::move(socket)), m_service(service), m_store(store), m_playerId(playerId),
          m_who(std::move(who)), m_limit(service.settings().messagesPerSecond)
    {
    }

    void start(http::request<http::string_body> request)
    {
        const auto& settings = m_service.settings();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = kHandshakeTime;
        // Beast pings a peer that has been silent for half of this, and drops one silent for all of it.
        timeouts.idle_timeout = std::chrono::seconds(2 * settings.pingSeconds);
        timeouts.keep_alive_pings = true;
        m_ws.set_option(timeouts);
        m_ws.read_message_max(static_cast<std::size_t>(settings.maxMessageBytes));
        m_ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, "anvilcrest-server");
        }));
        m_ws.async_accept(request, [self = shared_from_this()](beast::error_code error) {
            if (error)
                return;
            self->m_id = self->m_service.open(self, self->m_who);
            if (self->m_id == 0)
                return self->closeNow(1013, "this server takes no more room connections");
            self->read();
        });
    }

    void deliver(std::string frame) override
    {
        asio::post(m_ws.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
            self->queue(std::move(frame));
        });
    }

    void close(int code, std::string reason) override
    {
        asio::post(m_ws.get_executor(), [self = shared_from_this(), code, reason = std::move(reason)] {
            self->closeNow(code, reason);
        });
    }

private:
    void read()
    {
        m_ws.async_read(m_in, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) {
                // Beast has already answered a frame too long (1009) or text that is not UTF-8 (1007).
                if (self->m_id)
                    self->m_service.ended(std::exchange(self->m_id, 0));
                return;
            }
            self->take();
            if (!self->m_closing)
                self->read();
        });
    }

    void take()
    {
        const std::string frame = beast::buffers_to_string(m_in.data());
        m_in.consume(m_in.size());
        try {
            if (!m_ws.got_text())
                throw BadFrame{RoomEndpoint::kCloseNotText, "text frames only"};
            RoomRequest request = parse(frame);
            if (!m_limit.take())
                return refuse("rate");
            if (request.op == RoomRequest::Op::Create && !findInvitees(request))
                return refuse("no-such-player");
            if (request.op == RoomRequest::Op::Quick || request.op == RoomRequest::Op::Create ||
                request.op == RoomRequest::Op::Accept)
                request.name = kingdomName();
            m_service.request(m_id, std::move(request));
        } catch (const BadFrame& bad) {
            closeNow(bad.code, bad.reason);
        }
    }

    RoomRequest parse(const std::string& frame)
    {
        rapidjson::Document doc;
        doc.Parse(frame.c_str(), frame.size());
        if (doc.HasParseError() || !doc.IsObject())
            throw BadFrame{RoomEndpoint::kCloseMalformed, "a frame is one JSON object"};
        m_op = textField(doc, "op", 16, true);
        RoomRequest r;
        if (m_op == "quick") {
            r.op = RoomRequest::Op::Quick;
            r.players = intField(doc, "players");
        } else if (m_op == "create") {
            r.op = RoomRequest::Op::Create;
            r.players = intField(doc, "players");
            const rapidjson::Value* invite = field(doc, "invite");
            if (!invite || !invite->IsArray() || invite->Size() > kMaxInvitees)
                throw BadFrame{RoomEndpoint::kCloseMalformed, "invite is a list of up to three names"};
            for (const auto& name : invite->GetArray()) {
                if (!name.IsString() || name.GetStringLength() > kMaxNameBytes)
                    throw BadFrame{RoomEndpoint::kCloseMalformed, "invite is a list of up to three names"};
                r.invitees.emplace_back(name.GetString(), name.GetStringLength());
            }
        } else if (m_op == "accept") {
            r.op = RoomRequest::Op::Accept;
            r.room = textField(doc, "room", 32, false);
            if (!r.room.empty() && !roomIdShape(r.room))
                throw BadFrame{RoomEndpoint::kCloseMalformed, "not a room"};
        } else if (m_op == "invitations") {
            r.op = RoomRequest::Op::Invitations;
        } else if (m_op == "send") {
            r.op = RoomRequest::Op::Send;
            r.text =
                textField(doc, "text", static_cast<std::size_t>(m_service.settings().maxMessageBytes), true);
            checkSender(r.text, m_who.mpid);
            if (const rapidjson::Value* number = field(doc, "n")) {
                if (!number->IsUint64() || number->GetUint64() == 0)
                    throw BadFrame{RoomEndpoint::kCloseMalformed, "n is a message's number from 1"};
                r.number = number->GetUint64();
            }
        } else if (m_op == "leave") {
            r.op = RoomRequest::Op::Leave;
        } else if (m_op == "resume") {
            r.op = RoomRequest::Op::Resume;
            r.room = textField(doc, "room", 32, true);
            r.token = textField(doc, "token", 32, true);
            r.after = textField(doc, "after", 41, false);
            if (!roomIdShape(r.room) || !roomIdShape(r.token) || !entryIdShape(r.after))
                throw BadFrame{RoomEndpoint::kCloseMalformed, "not a seat to resume"};
        } else {
            throw BadFrame{RoomEndpoint::kCloseViolation, "no such request"};
        }
        if ((r.op == RoomRequest::Op::Quick || r.op == RoomRequest::Op::Create) &&
            (r.players < rooms::kFewestPlayers || r.players > rooms::kMostPlayers ||
             r.invitees.size() >= static_cast<std::size_t>(r.players)))
            throw BadFrame{RoomEndpoint::kCloseViolation, "a room holds two to four players"};
        return r;
    }

    // The invited kingdoms' players in place of their names; false when a name is nobody's (or the
    // database cannot say).
    bool findInvitees(RoomRequest& r)
    {
        std::vector<std::string> mpids;
        try {
            m_store.read([&](PlayerStore& players) {
                for (const auto& name : r.invitees)
                    if (auto mpid = mpidOfKingdom(players, name))
                        mpids.push_back(*mpid);
            });
        } catch (const std::exception&) {
            return false;
        }
        if (mpids.size() != r.invitees.size())
            return false;
        r.invitees = std::move(mpids);
        return true;
    }

    // The player's kingdom name as it is now (it may have been named after the connection opened), for the
    // others of a room; the one known before when the database cannot say.
    std::string kingdomName()
    {
        try {
            m_store.read([&](PlayerStore& players) {
                if (auto player = players.byId(m_playerId))
                    m_who.name = player->name;
            });
        } catch (const std::exception&) {
        }
        return m_who.name;
    }

    // The op just read is not passed on; the connection stays.
    void refuse(const char* why)
    {
        ++m_service.metrics().refusals;
        queue(R"({"ev":"refused","op":")" + m_op + R"(","reason":")" + why + R"("})");
    }

    void queue(std::string frame)
    {
        if (m_closing)
            return;
        m_queuedBytes += frame.size();
        if (m_queuedBytes > kMaxOutgoingBytes)
            return closeNow(RoomEndpoint::kCloseTooSlow, "too much waits to be sent");
        m_out.push_back(std::move(frame));
        if (m_out.size() == 1)
            writeNext();
    }

    void writeNext()
    {
        if (m_out.empty() || m_closing)
            return;
        m_ws.text(true);
        m_ws.async_write(asio::buffer(m_out.front()),
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (error)
                                 return; // the read side sees the end and reports it
                             self->m_queuedBytes -= self->m_out.front().size();
                             self->m_out.pop_front();
                             self->writeNext();
                         });
    }

    void closeNow(int code, const std::string& reason)
    {
        if (m_closing)
            return;
        m_closing = true;
        websocket::close_reason why(static_cast<websocket::close_code>(code));
        why.reason = reason;
        m_ws.async_close(why, [self = shared_from_this()](beast::error_code) {
            if (self->m_id)
                self->m_service.ended(std::exchange(self->m_id, 0));
        });
    }

    websocket::stream<tcp::socket> m_ws;
    rooms::RoomService& m_service;
    Datastore& m_store;
    std::int64_t m_playerId;
    rooms::RoomIdentity m_who;
    RateLimit m_limit;
    beast::flat_buffer m_in;
    std::deque<std::string> m_out;
    std::size_t m_queuedBytes = 0;
    std::uint64_t m_id = 0;
    bool m_closing = false;
    std::string m_op;
};

// The host part of an Origin ("http://host:port") or of a Host header.
std::string hostOf(std::string_view text)
{
    if (auto scheme = text.find("://"); scheme != std::string_view::npos)
        text.remove_prefix(scheme + 3);
    return std::string(text.substr(0, text.find('/')));
}

} // namespace

RoomEndpoint::RoomEndpoint(rooms::RoomService& service, Datastore& store, std::function<std::int64_t()> now)
    : m_service(service), m_store(store), m_now(std::move(now))
{
}

bool RoomEndpoint::serves(const std::string& path)
{
    return path == kPath;
}

void RoomEndpoint::refuse(UpgradeRequest&& request, int httpStatus, int result)
{
    auto socket = std::make_shared<tcp::socket>(std::move(request.socket));
    auto reply = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(httpStatus),
                                                                     request.message.version());
    reply->set(http::field::content_type, "application/json; charset=utf-8");
    reply->set(http::field::connection, "close");
    reply->body() = "{\"result\":" + std::to_string(result) + "}";
    reply->prepare_payload();
    http::async_write(*socket, *reply, [socket, reply](beast::error_code, std::size_t) {
        beast::error_code ignored;
        socket->shutdown(tcp::socket::shutdown_both, ignored);
    });
}

void RoomEndpoint::accept(UpgradeRequest&& request)
{
    const std::string_view target(request.message.target().data(), request.message.target().size());
    if (target.substr(0, target.find('?')) != kPath)
        return refuse(std::move(request), 404, kBadInput);
    // A page of another site may not open a connection with the player's cookie (a browser sends Origin;
    // the desktop host sends none).
    const auto origin = request.message[http::field::origin];
    if (!origin.empty() && hostOf(std::string_view(origin.data(), origin.size())) !=
                               hostOf(std::string_view(request.message[http::field::host].data(),
                                                       request.message[http::field::host].size())))
        return refuse(std::move(request), 403, kBadInput);
    const std::string token = sessionTokenFromHeader(std::string(request.message[http::field::cookie]));
    std::optional<rooms::RoomIdentity> who;
    std::int64_t playerId = 0;
    try {
        m_store.read([&](PlayerStore& players) {
            auto owner = sessionPlayer(players, token, m_now());
            if (!owner)
                return;
            if (auto player = players.byId(*owner); player && !player->mpid.empty()) {
                who = rooms::RoomIdentity{player->mpid, player->name};
                playerId = player->id;
            }
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "anvilcrest-server: rooms: sign-in not checked: %s\n", e.what());
        return refuse(std::move(request), 503, kServerError);
    }
    if (!who)
        return refuse(std::move(request), 401, kBadIdentity);
    if (m_service.full())
        return refuse(std::move(request), 503, kServerError);
    auto socket = std::make_shared<RoomSocket>(std::move(request.socket), m_service, m_store, playerId,
                                               std::move(*who));
    socket->start(std::move(request.message));
}

} // namespace anvilserver
