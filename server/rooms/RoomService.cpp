#include "RoomService.h"

#include "Crypto.h"
#include "RoomLibrary.h"

#include <boost/asio/post.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>

namespace anvilserver::rooms {
namespace {

namespace asio = boost::asio;

constexpr std::chrono::milliseconds kTick{1000};
constexpr std::chrono::milliseconds kHeartbeatTtl{10000}; // an instance silent this long is taken as dead
constexpr int kKeepMarginSeconds = 10;                    // the log reaches this much beyond the grace

std::int64_t wallMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A log entry id "MS-SEQ" as two numbers, so that ids compare in the order Redis gave them.
std::pair<std::uint64_t, std::uint64_t> idOrder(const std::string& id)
{
    const auto dash = id.find('-');
    if (id.empty() || dash == std::string::npos)
        return {0, 0};
    return {std::strtoull(id.c_str(), nullptr, 10), std::strtoull(id.c_str() + dash + 1, nullptr, 10)};
}

bool isAfter(const std::string& id, const std::string& last)
{
    return last.empty() || idOrder(id) > idOrder(last);
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// One event for a client: {"ev":NAME, …}, the rest written by `body`.
template <class Body> std::string event(const char* name, Body&& body)
{
    rapidjson::StringBuffer out;
    Writer w(out);
    w.StartObject();
    w.Key("ev");
    w.String(name);
    body(w);
    w.EndObject();
    return std::string(out.GetString(), out.GetSize());
}

void text(Writer& w, const char* key, const std::string& value)
{
    w.Key(key);
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

const char* presenceOf(char kind)
{
    switch (kind) {
    case 'd':
        return "dropped";
    case 'b':
        return "back";
    case 'g':
        return "gone";
    case 'l':
        return "left";
    default:
        return nullptr;
    }
}

} // namespace

struct RoomService::Entry
{
    std::string id;
    char kind = 0;
    std::string from;
    std::int64_t stamp = 0;
    std::string body;

    // "ID\nKIND\nFROM\nSTAMP\nBODY", as the library publishes and lists entries.
    static bool parse(const std::string& payload, Entry& e)
    {
        std::size_t at = 0;
        std::string parts[4];
        for (auto& part : parts) {
            const auto end = payload.find('\n', at);
            if (end == std::string::npos)
                return false;
            part = payload.substr(at, end - at);
            at = end + 1;
        }
        if (parts[1].size() != 1)
            return false;
        e.id = parts[0];
        e.kind = parts[1][0];
        e.from = parts[2];
        e.stamp = std::strtoll(parts[3].c_str(), nullptr, 10);
        e.body = payload.substr(at);
        return true;
    }
};

struct RoomService::Connection
{
    enum class Stage
    {
        Idle,
        Queued, // in a quick game's queue
        InRoom, // holds a seat (the room may still be filling)
    };

    std::uint64_t id = 0;
    std::shared_ptr<RoomPeer> peer;
    RoomIdentity who;
    bool greeted = false;
    bool working = false; // a request is with Redis; the others wait in `pending`
    std::deque<RoomRequest> pending;
    Stage stage = Stage::Idle;
    std::string ticket;       // the quick game's, while one is asked for or waits
    std::string matchedEarly; // its room, when the match was heard before the reply to the request
    int players = 0;
    std::string room;
    std::string token; // the seat's resume token; Redis keeps only its hash
    bool announced = false;
    std::string lastId;
    std::string seatSince; // a resumed seat's: the room's last entry when it was taken back
    bool catchingUp = false;
    std::vector<Entry> held; // live entries that arrived while catching up
    std::uint64_t seq = 0;   // the number of this seat's last message
    std::chrono::steady_clock::time_point lastHeard = std::chrono::steady_clock::now();
};

RoomService::RoomService(RoomSettings settings, RedisAddress redis)
    : m_settings(settings), m_instance(randomToken().substr(0, 16)), m_work(asio::make_work_guard(m_io)),
      m_ticker(m_io)
{
    m_redis = std::make_shared<RedisLink>(m_io, RedisLink::Options{redis, false});
    m_sub = std::make_shared<RedisLink>(m_io, RedisLink::Options{redis, true});
    m_redis->onConnected = [this] {
        // The library first, then this instance's heartbeat: every other command may rely on both. (The
        // first command given here goes out at once, the next one before anything that waits.)
        m_redis->commandFirst({"FUNCTION", "LOAD", "REPLACE", std::string(kRoomLibrary)},
                              [](const RedisValue& reply, bool) {
                                  if (reply.isError())
                                      std::fprintf(stderr,
                                                   "anvilcrest-server: rooms: the room functions did "
                                                   "not load into Redis: %s\n",
                                                   reply.text.c_str());
                              });
        m_redis->commandFirst({"FCALL", "heartbeat", "0", m_instance, std::to_string(kHeartbeatTtl.count())});
        if (!m_redisUp.exchange(true))
            std::fprintf(stderr, "anvilcrest-server: rooms: connected to Redis\n");
    };
    m_redis->onLost = [this] {
        if (m_redisUp.exchange(false))
            std::fprintf(stderr, "anvilcrest-server: rooms: Redis is away; room requests wait for it\n");
    };
    m_sub->onConnected = [this] {
        m_confirmed.clear();
        std::vector<std::string> all{"SUBSCRIBE"};
        for (const auto& [channel, users] : m_channels)
            all.push_back(channel);
        if (all.size() > 1)
            m_sub->commandFirst(all);
    };
    m_sub->onLost = [this] { m_confirmed.clear(); };
    m_sub->onPush = [this](const RedisValue& push) {
        if (push.type != RedisValue::Type::Array || push.items.size() < 3)
            return;
        const std::string& kind = push.at(0);
        const std::string& channel = push.at(1);
        if (kind == "subscribe")
            return onSubscribed(channel);
        if (kind != "message")
            return;
        if (channel.starts_with("anvil:c:r:"))
            onRoomEntry(channel.substr(10), push.at(2));
        else if (channel.starts_with("anvil:c:p:"))
            onPlayerNotice(channel.substr(10), push.at(2));
    };
}

RoomService::~RoomService()
{
    stop();
}

void RoomService::start()
{
    asio::post(m_io, [this] {
        m_redis->start();
        m_sub->start();
        tick();
    });
    m_thread = std::thread([this] { m_io.run(); });
}

void RoomService::stop()
{
    if (!m_thread.joinable())
        return;
    asio::post(m_io, [this] {
        for (auto& [id, c] : m_connections)
            c->peer->close(kCloseGoingAway, "the server is stopping");
        m_connections.clear();
        m_ticker.cancel();
        m_redis->stop();
        m_sub->stop();
        m_work.reset();
        m_io.stop();
    });
    m_thread.join();
}

std::string RoomService::keepMs() const
{
    return std::to_string((m_settings.graceSeconds + kKeepMarginSeconds) * 1000);
}

void RoomService::call(const char* function, std::vector<std::string> args, RedisLink::Callback done)
{
    args.insert(args.begin(), {"FCALL", function, "0"});
    m_redis->command(args, std::move(done));
}

RoomService::Connection* RoomService::find(std::uint64_t id)
{
    auto found = m_connections.find(id);
    return found == m_connections.end() ? nullptr : found->second.get();
}

std::vector<RoomService::Connection*> RoomService::connectionsOf(const std::string& mpid)
{
    std::vector<Connection*> found;
    if (auto players = m_byPlayer.find(mpid); players != m_byPlayer.end())
        for (std::uint64_t id : players->second)
            if (Connection* c = find(id))
                found.push_back(c);
    return found;
}

// Connections ---------------------------------------------------------------------------------------------

std::uint64_t RoomService::open(std::shared_ptr<RoomPeer> peer, RoomIdentity who)
{
    if (++m_open > m_settings.maxConnections) {
        --m_open;
        return 0;
    }
    const std::uint64_t id = m_nextId++;
    asio::post(m_io, [this, id, peer = std::move(peer), who = std::move(who)]() mutable {
        auto c = std::make_unique<Connection>();
        c->id = id;
        c->peer = std::move(peer);
        c->who = std::move(who);
        Connection& added = *c;
        m_connections.emplace(id, std::move(c));
        m_byPlayer[added.who.mpid].insert(id);
        ++m_metrics.connections;
        // The player's notices must reach this instance before anything can be asked for it.
        const std::string channel = "anvil:c:p:" + added.who.mpid;
        subscribe(channel);
        if (m_confirmed.contains(channel))
            greet(added);
    });
    return id;
}

void RoomService::greet(Connection& c)
{
    if (c.greeted)
        return;
    c.greeted = true;
    const std::string mpid = c.who.mpid;
    const std::uint64_t id = c.id;
    call("invitations", {mpid}, [this, id](const RedisValue& reply, bool) {
        Connection* c = find(id);
        if (!c)
            return;
        const long long invitations = reply.type == RedisValue::Type::Integer ? reply.integer : 0;
        c->peer->deliver(event("hello", [&](Writer& w) {
            text(w, "player", c->who.mpid);
            w.Key("invitations");
            w.Int64(invitations);
            w.Key("grace");
            w.Int(m_settings.graceSeconds);
            w.Key("max_bytes");
            w.Int(m_settings.maxMessageBytes);
            w.Key("per_second");
            w.Int(m_settings.messagesPerSecond);
        }));
        next(*c);
    });
}

void RoomService::request(std::uint64_t connection, RoomRequest request)
{
    asio::post(m_io, [this, connection, request = std::move(request)]() mutable {
        Connection* c = find(connection);
        if (!c)
            return;
        c->lastHeard = std::chrono::steady_clock::now();
        c->pending.push_back(std::move(request));
        next(*c);
    });
}

// One request at a time per connection, in the order they came: a message sent before a leave is said
// before the seat is given up.
void RoomService::next(Connection& c)
{
    if (c.working || !c.greeted || c.pending.empty())
        return;
    c.working = true;
    RoomRequest r = std::move(c.pending.front());
    c.pending.pop_front();
    run(c, r);
}

void RoomService::finish(Connection& c)
{
    c.working = false;
    next(c);
}

void RoomService::ended(std::uint64_t connection)
{
    asio::post(m_io, [this, connection] {
        auto found = m_connections.find(connection);
        if (found == m_connections.end())
            return;
        std::unique_ptr<Connection> c = std::move(found->second);
        m_connections.erase(found);
        --m_open;
        --m_metrics.connections;
        if (c->stage == Connection::Stage::Queued) {
            call("unqueue", {c->ticket}, {});
            m_byTicket.erase(c->ticket);
            --m_metrics.queued;
        } else if (c->stage == Connection::Stage::InRoom) {
            ++m_metrics.drops;
            call("drop", {c->room, c->who.mpid, m_instance, keepMs()}, {});
            leaveRoomHere(*c);
        }
        auto& mine = m_byPlayer[c->who.mpid];
        mine.erase(connection);
        if (mine.empty())
            m_byPlayer.erase(c->who.mpid);
        unsubscribe("anvil:c:p:" + c->who.mpid);
    });
}

// Requests ------------------------------------------------------------------------------------------------

void RoomService::refuse(Connection& c, const char* op, const std::string& why)
{
    ++m_metrics.refusals;
    c.peer->deliver(event("refused", [&](Writer& w) {
        w.Key("op");
        w.String(op);
        text(w, "reason", why);
    }));
}

bool RoomService::refused(Connection& c, const char* op, const RedisValue& reply)
{
    const bool unavailable = reply.isError() || reply.items.size() < 2;
    if (!unavailable && reply.at(0) != "refused")
        return false;
    refuse(c, op, unavailable ? "unavailable" : reply.at(1));
    return true;
}

void RoomService::run(Connection& c, RoomRequest& r)
{
    using Op = RoomRequest::Op;
    if (!r.name.empty())
        c.who.name = r.name; // what the others of a room call this player
    switch (r.op) {
    case Op::Quick:
        return runQuick(c, r);
    case Op::Create:
        return runCreate(c, r);
    case Op::Accept:
        return runAccept(c, r);
    case Op::Invitations:
        return runInvitations(c);
    case Op::Send:
        return runSend(c, r);
    case Op::Leave:
        return runLeave(c);
    case Op::Resume:
        return runResume(c, r);
    }
}

void RoomService::runQuick(Connection& c, const RoomRequest& r)
{
    if (c.stage != Connection::Stage::Idle) {
        refuse(c, "quick", "busy");
        return finish(c);
    }
    // Known before Redis answers: the match may be heard before the reply that put the ticket in the queue.
    const std::string ticket = randomToken().substr(0, 16);
    c.ticket = ticket;
    c.matchedEarly.clear();
    m_byTicket[ticket] = c.id;
    c.token = randomToken();
    const std::uint64_t id = c.id;
    call("quick",
         {m_instance, c.who.mpid, c.who.name, std::to_string(r.players), sha256Hex(c.token), ticket,
          randomToken(), std::to_string(m_settings.roomsPerPlayer), keepMs()},
         [this, id, ticket, players = r.players](const RedisValue& reply, bool) {
             Connection* c = find(id);
             if (!c)
                 return;
             c->players = players;
             if (refused(*c, "quick", reply)) {
                 m_byTicket.erase(ticket);
             } else if (reply.at(0) == "matched") {
                 enterRoom(*c, reply.at(1));
             } else if (!c->matchedEarly.empty()) {
                 enterRoom(*c, c->matchedEarly);
             } else {
                 c->stage = Connection::Stage::Queued;
                 ++m_metrics.queued;
                 c->peer->deliver(event("waiting", [&](Writer& w) {
                     w.Key("players");
                     w.Int(players);
                 }));
             }
             finish(*c);
         });
}

void RoomService::runCreate(Connection& c, const RoomRequest& r)
{
    if (c.stage != Connection::Stage::Idle) {
        refuse(c, "create", "busy");
        return finish(c);
    }
    const std::string room = randomToken();
    c.token = randomToken();
    std::vector<std::string> args{m_instance,
                                  c.who.mpid,
                                  c.who.name,
                                  std::to_string(r.players),
                                  sha256Hex(c.token),
                                  room,
                                  std::to_string(m_settings.roomsPerPlayer),
                                  std::to_string(m_settings.invitationSeconds * 1000LL)};
    args.insert(args.end(), r.invitees.begin(), r.invitees.end());
    const std::uint64_t id = c.id;
    call("create", std::move(args), [this, id, room, players = r.players](const RedisValue& reply, bool) {
        Connection* c = find(id);
        if (!c)
            return;
        if (!refused(*c, "create", reply)) {
            c->players = players;
            enterRoom(*c, room);
            c->peer->deliver(event("waiting", [&](Writer& w) {
                w.Key("players");
                w.Int(players);
                text(w, "room", room);
            }));
        }
        finish(*c);
    });
}

void RoomService::runAccept(Connection& c, const RoomRequest& r)
{
    if (c.stage != Connection::Stage::Idle) {
        refuse(c, "accept", "busy");
        return finish(c);
    }
    c.token = randomToken();
    const std::uint64_t id = c.id;
    call("accept",
         {m_instance, c.who.mpid, c.who.name, sha256Hex(c.token), std::to_string(m_settings.roomsPerPlayer),
          keepMs(), r.room},
         [this, id](const RedisValue& reply, bool) {
             Connection* c = find(id);
             if (!c)
                 return;
             if (!refused(*c, "accept", reply))
                 enterRoom(*c, reply.at(1));
             finish(*c);
         });
}

void RoomService::runInvitations(Connection& c)
{
    const std::uint64_t id = c.id;
    call("invitations", {c.who.mpid}, [this, id](const RedisValue& reply, bool) {
        Connection* c = find(id);
        if (!c)
            return;
        if (reply.type != RedisValue::Type::Integer)
            refuse(*c, "invitations", "unavailable");
        else
            c->peer->deliver(event("invitations", [&](Writer& w) {
                w.Key("count");
                w.Int64(reply.integer);
            }));
        finish(*c);
    });
}

// A message is numbered once (by the client, or here); sent again, after a reply lost with Redis or by a
// client after a resume, the library drops the second copy, so nothing is said twice and nothing is lost.
void RoomService::runSend(Connection& c, const RoomRequest& r)
{
    if (c.stage != Connection::Stage::InRoom || !c.announced) {
        refuse(c, "send", "not-in-room");
        return finish(c);
    }
    // The client's number when it gives one (it may send a message again after a resume), else the next.
    c.seq = r.number ? std::max(c.seq, r.number) : c.seq + 1;
    const std::string seq = std::to_string(r.number ? r.number : c.seq);
    const std::uint64_t id = c.id;
    auto args = std::make_shared<std::vector<std::string>>(std::vector<std::string>{
        c.room, c.who.mpid, m_instance, seq, std::to_string(wallMicros()), r.text, keepMs()});
    auto attempt = std::make_shared<RedisLink::Callback>();
    *attempt = [this, id, args, attempt](const RedisValue& reply, bool maybeApplied) {
        Connection* c = find(id);
        if (!c)
            return;
        if (reply.isError() && maybeApplied)
            return call("post", *args, *attempt); // goes out once Redis is back
        if (reply.isError())
            refuse(*c, "send", "unavailable");
        else if (reply.at(0) == "ok")
            ++m_metrics.messagesIn;
        else if (reply.at(0) == "refused")
            refuse(*c, "send", reply.at(1));
        finish(*c);
    };
    call("post", *args, *attempt);
}

void RoomService::runLeave(Connection& c)
{
    auto left = [this](std::uint64_t id) {
        Connection* c = find(id);
        if (!c)
            return;
        c->peer->deliver(event("left", [](Writer&) {}));
        finish(*c);
    };
    const std::uint64_t id = c.id;
    if (c.stage == Connection::Stage::Queued) {
        m_byTicket.erase(c.ticket);
        --m_metrics.queued;
        c.stage = Connection::Stage::Idle;
        const std::string ticket = std::exchange(c.ticket, {});
        return call("unqueue", {ticket}, [left, id](const RedisValue&, bool) { left(id); });
    }
    if (c.stage == Connection::Stage::InRoom) {
        const std::string room = c.room;
        leaveRoomHere(c);
        return call("leave", {room, c.who.mpid, keepMs()}, [left, id](const RedisValue&, bool) { left(id); });
    }
    left(id);
}

void RoomService::runResume(Connection& c, const RoomRequest& r)
{
    if (c.stage != Connection::Stage::Idle) {
        refuse(c, "resume", "busy");
        return finish(c);
    }
    const std::uint64_t id = c.id;
    call("resume", {r.room, c.who.mpid, m_instance, sha256Hex(r.token), keepMs()},
         [this, id, r](const RedisValue& reply, bool) {
             Connection* c = find(id);
             if (!c)
                 return;
             if (refused(*c, "resume", reply))
                 return finish(*c);
             // An older connection of this seat here is replaced; it must not drop the seat as it ends.
             for (auto& [otherId, other] : m_connections)
                 if (otherId != id && other->stage == Connection::Stage::InRoom && other->room == r.room &&
                     other->who.mpid == c->who.mpid) {
                     leaveRoomHere(*other);
                     other->peer->close(kCloseReplaced, "the seat was resumed on another connection");
                 }
             ++m_metrics.resumes;
             c->token = r.token;
             c->seq = std::strtoull(reply.at(2).c_str(), nullptr, 10);
             c->seatSince = reply.at(4);
             c->announced = true;
             c->lastId = r.after;
             c->peer->deliver(event("resumed", [&](Writer& w) {
                 text(w, "room", r.room);
                 w.Key("players");
                 w.Int(std::atoi(reply.at(1).c_str()));
                 w.Key("said");
                 w.Uint64(c->seq);
             }));
             enterRoom(*c, r.room, true);
             finish(*c);
         });
}

// Rooms here ----------------------------------------------------------------------------------------------

void RoomService::enterRoom(Connection& c, const std::string& room, bool open)
{
    if (c.stage == Connection::Stage::Queued)
        --m_metrics.queued;
    m_byTicket.erase(c.ticket);
    c.ticket.clear();
    c.stage = Connection::Stage::InRoom;
    c.room = room;
    LocalRoom& local = m_rooms[room];
    if (local.members.empty())
        ++(open ? m_metrics.roomsOpen : m_metrics.roomsFilling);
    else if (open && !local.open)
        --m_metrics.roomsFilling, ++m_metrics.roomsOpen;
    local.open = local.open || open;
    local.members.insert(c.id);
    const std::string channel = "anvil:c:r:" + room;
    subscribe(channel);
    if (m_confirmed.contains(channel))
        catchUp(c);
}

void RoomService::leaveRoomHere(Connection& c)
{
    const std::string room = c.room;
    c.stage = Connection::Stage::Idle;
    c.room.clear();
    c.announced = false;
    c.lastId.clear();
    c.seatSince.clear();
    c.catchingUp = false;
    c.held.clear();
    auto found = m_rooms.find(room);
    if (found == m_rooms.end())
        return;
    found->second.members.erase(c.id);
    if (found->second.members.empty()) {
        --(found->second.open ? m_metrics.roomsOpen : m_metrics.roomsFilling);
        m_rooms.erase(found);
    }
    unsubscribe("anvil:c:r:" + room);
}

// What the room said that this connection has not been given yet: all of it for a new member, what came
// after its last entry for one that resumed or whose instance lost Redis for a while. Live entries that
// arrive meanwhile wait, so the order holds.
void RoomService::catchUp(Connection& c)
{
    if (c.catchingUp)
        return;
    c.catchingUp = true;
    const std::uint64_t id = c.id;
    const std::string room = c.room;
    call("entries", {room, c.lastId}, [this, id, room](const RedisValue& reply, bool maybeApplied) {
        Connection* c = find(id);
        if (!c || c->room != room)
            return;
        c->catchingUp = false;
        if (reply.isError()) {
            if (maybeApplied)
                catchUp(*c); // again once Redis is back
            return;
        }
        for (const auto& item : reply.items) {
            Entry e;
            if (Entry::parse(item.text, e))
                deliver(*c, e, false);
            if (c->room != room)
                return;
        }
        std::vector<Entry> held;
        held.swap(c->held);
        for (const Entry& e : held)
            deliver(*c, e, true);
    });
}

void RoomService::onSubscribed(const std::string& channel)
{
    m_confirmed.insert(channel);
    if (channel.starts_with("anvil:c:r:")) {
        auto found = m_rooms.find(channel.substr(10));
        if (found == m_rooms.end())
            return;
        for (std::uint64_t id : std::set<std::uint64_t>(found->second.members))
            if (Connection* c = find(id))
                catchUp(*c);
        return;
    }
    if (!channel.starts_with("anvil:c:p:"))
        return;
    for (Connection* c : connectionsOf(channel.substr(10))) {
        const std::uint64_t id = c->id;
        greet(*c);
        // A match made while this instance could not hear it.
        if (c->stage == Connection::Stage::Queued) {
            const std::string ticket = c->ticket;
            call("ticket", {ticket}, [this, id, ticket](const RedisValue& reply, bool) {
                Connection* c = find(id);
                if (c && c->stage == Connection::Stage::Queued && c->ticket == ticket &&
                    reply.at(0) == "matched")
                    enterRoom(*c, reply.at(1));
            });
        }
    }
}

void RoomService::onRoomEntry(const std::string& room, const std::string& payload)
{
    auto found = m_rooms.find(room);
    Entry e;
    if (found == m_rooms.end() || !Entry::parse(payload, e))
        return;
    for (std::uint64_t id : std::set<std::uint64_t>(found->second.members)) {
        Connection* c = find(id);
        if (!c || c->room != room)
            continue;
        if (c->catchingUp)
            c->held.push_back(e);
        else
            deliver(*c, e, true);
    }
}

void RoomService::deliver(Connection& c, const Entry& e, bool live)
{
    if (!isAfter(e.id, c.lastId))
        return;
    c.lastId = e.id;
    const std::string room = c.room;
    switch (e.kind) {
    case 'o': {
        LocalRoom& local = m_rooms[room];
        if (!local.open) {
            local.open = true;
            --m_metrics.roomsFilling;
            ++m_metrics.roomsOpen;
        }
        if (c.announced)
            return;
        c.announced = true;
        rapidjson::Document members;
        members.Parse(e.body.c_str());
        const int players = members.IsArray() ? static_cast<int>(members.Size()) : c.players;
        c.peer->deliver(event("room", [&](Writer& w) {
            text(w, "room", room);
            w.Key("players");
            w.Int(players);
            text(w, "token", c.token);
            w.Key("members");
            w.RawValue(e.body.data(), e.body.size(), rapidjson::kArrayType);
        }));
        return;
    }
    case 'm':
        if (e.from == c.who.mpid || !c.announced)
            return;
        ++m_metrics.messagesOut;
        if (live)
            m_metrics.observeFanout(static_cast<double>(wallMicros() - e.stamp) / 1e6);
        c.peer->deliver(event("msg", [&](Writer& w) {
            text(w, "id", e.id);
            text(w, "from", e.from);
            text(w, "text", e.body);
        }));
        return;
    case 'c':
        c.peer->deliver(event("closed", [&](Writer& w) { text(w, "reason", e.body); }));
        leaveRoomHere(c);
        return;
    default:
        break;
    }
    const char* what = presenceOf(e.kind);
    if (!what)
        return;
    if (e.from == c.who.mpid) {
        // This connection is alive, yet its seat was taken as dropped (the instance lost Redis for longer
        // than its heartbeat lasts): it takes the seat back. A drop from before this connection took the
        // seat is the one it came back from. A seat given up for good ends here.
        if (e.kind == 'd' && isAfter(e.id, c.seatSince)) {
            RoomRequest again;
            again.op = RoomRequest::Op::Resume;
            again.room = room;
            again.token = c.token;
            again.after = c.lastId;
            request(c.id, std::move(again));
            leaveRoomHere(c);
        } else if (e.kind == 'g') {
            c.peer->deliver(event("closed", [](Writer& w) { text(w, "reason", "gone"); }));
            leaveRoomHere(c);
        }
        return;
    }
    if (!c.announced)
        return;
    c.peer->deliver(event("presence", [&](Writer& w) {
        text(w, "id", e.id);
        w.Key("what");
        w.String(what);
        text(w, "player", e.from);
        w.Key("connected");
        w.Int(std::atoi(e.body.c_str()));
    }));
}

void RoomService::onPlayerNotice(const std::string& mpid, const std::string& payload)
{
    const auto first = payload.find('\n');
    const auto second = payload.find('\n', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return;
    const std::string kind = payload.substr(0, first);
    const std::string room = payload.substr(first + 1, second - first - 1);
    const std::string rest = payload.substr(second + 1);
    if (kind == "matched") {
        auto ticket = m_byTicket.find(rest);
        Connection* c = ticket == m_byTicket.end() ? nullptr : find(ticket->second);
        if (c && c->stage == Connection::Stage::Queued)
            enterRoom(*c, room);
        else if (c && c->stage == Connection::Stage::Idle)
            c->matchedEarly = room; // the quick request's reply is still on its way
        return;
    }
    for (Connection* c : connectionsOf(mpid)) {
        if (kind == "invited") {
            c->peer->deliver(event("invited", [&](Writer& w) {
                text(w, "room", room);
                text(w, "from", rest);
            }));
        } else if (kind == "moved" && rest != m_instance && c->stage == Connection::Stage::InRoom &&
                   c->room == room) {
            leaveRoomHere(*c);
            c->peer->close(kCloseReplaced, "the seat was resumed on another connection");
        }
    }
}

// Subscriptions -------------------------------------------------------------------------------------------

void RoomService::subscribe(const std::string& channel)
{
    if (m_channels[channel]++ == 0)
        m_sub->command({"SUBSCRIBE", channel});
}

void RoomService::unsubscribe(const std::string& channel)
{
    auto found = m_channels.find(channel);
    if (found == m_channels.end() || --found->second > 0)
        return;
    m_channels.erase(found);
    m_confirmed.erase(channel);
    m_sub->command({"UNSUBSCRIBE", channel});
}

// Once a second: this instance's heartbeat, the sweep of dropped seats, dead instances and idle rooms
// (whichever instance runs it first does the work), and the connections that sit idle here.
void RoomService::tick()
{
    m_ticker.expires_after(kTick);
    m_ticker.async_wait([this](boost::system::error_code error) {
        if (error)
            return;
        if (m_redis->connected()) {
            call("heartbeat", {m_instance, std::to_string(kHeartbeatTtl.count())}, {});
            call("sweep",
                 {std::to_string(m_settings.graceSeconds * 1000LL),
                  std::to_string(m_settings.idleRoomSeconds * 1000LL), keepMs()},
                 {});
        }
        const auto idleSince =
            std::chrono::steady_clock::now() - std::chrono::seconds(m_settings.idleConnectionSeconds);
        for (auto& [id, c] : m_connections)
            if (c->stage == Connection::Stage::Idle && c->pending.empty() && !c->working &&
                c->lastHeard < idleSince)
                c->peer->close(kCloseIdle, "no room and nothing said");
        tick();
    });
}

} // namespace anvilserver::rooms
