/*
 * Serves the game's HTTP endpoints: each POST is parsed, authenticated, run as one database
 * transaction and answered with a single JSON object. The constructor registers a route per
 * endpoint, and each route leads to handle(), which calls runEndpoint() and turns exceptions into
 * result codes. Writing endpoints go through the shared write queue, the others through a pooled
 * read connection. One of the bind calls must succeed before listenAfterBind(), which then blocks
 * until stop().
 */
#include "GameServer.h"

#include "Crypto.h"
#include "Endpoints.h"
#include "PercentCodec.h"
#include "PlayerDocument.h"
#include "PlayerStore.h"
#include "RequestContext.h"
#include "ResultCodes.h"
#include "Sessions.h"
#include "Transaction.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace anvilserver {
namespace {

// 16384 bytes. httplib turns away a longer body itself, so the endpoint's handler does not run for
// it.
constexpr std::size_t kMaxBody = 16 * 1024;

// One generator per thread, seeded at that thread's first call, so requests running side by side
// need no lock around it.
std::mt19937_64& threadRandom()
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return generator;
}

std::int64_t systemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The whole reply when there is nothing but a code to send: codeOnly(5) gives {"result":5}.
std::string codeOnly(int code)
{
    return "{\"result\":" + std::to_string(code) + "}";
}

void loadPlayer(RequestContext& ctx, std::int64_t id)
{
    ctx.player = ctx.players.byId(id);
    if (!ctx.player)
        throw Refusal{kBadIdentity};
}

} // namespace

// Members are built in declaration order, so m_options is filled before m_writes and m_pool read
// the path from it. The write queue comes before the pool because its constructor migrates the
// schema the readers rely on. The pool has 2 to 32 connections: with the default 64 threads it
// gets 32, and requests share them through leases.
GameServer::GameServer(ServerConfig config, GameData data, ServerOptions options)
    : m_config(std::move(config)), m_data(std::move(data)), m_options(std::move(options)),
      m_writes(m_options.databasePath),
      m_pool(m_options.databasePath, std::max(2, std::min(m_options.threads, 32))),
      m_http(std::make_unique<httplib::Server>()), m_clock(systemNow)
{
    const int threads = std::max(2, m_options.threads);
    // httplib owns the pool returned here. The count is captured by value because the lambda runs
    // later, when listening starts.
    m_http->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    // Setting this hook replaces httplib's own, so the defaults are applied by hand first. It is
    // also where the listening socket becomes known, which widenBacklog() needs.
    m_http->set_socket_options([this](socket_t socket) {
        httplib::default_socket_options(socket);
        m_listenSocket = socket;
    });
    m_http->set_payload_max_length(kMaxBody);
    // A keep-alive connection holds its worker thread, so this limit and the read timeout bound
    // how long a client can occupy one.
    m_http->set_keep_alive_max_count(100000);
    m_http->set_tcp_nodelay(true); // replies are small; waiting for delayed ACKs would cost 40 ms each
    m_http->set_read_timeout(5, 0);
    for (const Endpoint& endpoint : allEndpoints()) {
        // The route keeps a reference to the table entry and to this object, so both must stay in
        // place for as long as the server runs.
        m_http->Post(std::string("/ancrx_service") + endpoint.path,
                     [this, &endpoint](const httplib::Request& request, httplib::Response& response) {
                         handle(endpoint, request, response);
                     });
    }
    // Covers errors httplib raises before an endpoint runs, such as an unknown path. A body that
    // is already there is left as it is.
    m_http->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty())
            response.set_content(percentEncode(codeOnly(kBadInput)), "text/plain; charset=utf-8");
    });
}

GameServer::~GameServer() = default;

int GameServer::bindToAnyPort(const std::string& host)
{
    int port = m_http->bind_to_any_port(host);
    if (port > 0)
        widenBacklog();
    return port;
}

bool GameServer::bind(const std::string& host, int port)
{
    if (!m_http->bind_to_port(host, port))
        return false;
    widenBacklog();
    return true;
}

void GameServer::widenBacklog()
{
    // cpp-httplib listens with a backlog of 5: when clients open dozens of connections at once, the
    // handshakes beyond it are dropped and retried a second later. A second listen() only sets the
    // queue's length.
    ::listen(m_listenSocket, SOMAXCONN);
}

bool GameServer::listenAfterBind()
{
    return m_http->listen_after_bind();
}

void GameServer::stop()
{
    m_http->stop();
}

// Fills ctx.player or throws Refusal. Login endpoints pass with no player loaded, so their rule
// starts with ctx.player empty. An unknown id, a wrong guest id and a foreign session all give
// kBadIdentity, so the reply does not tell them apart.
void GameServer::authenticate(const Endpoint& endpoint, RequestContext& ctx)
{
    if (endpoint.identity == Identity::Login)
        return;
    std::int64_t userIdx = ctx.form.integer("useridx", 0, INT32_MAX);
    if (endpoint.identity == Identity::GuestId) {
        std::string guestId = ctx.form.text("guestidx", 128);
        loadPlayer(ctx, userIdx);
        if (!equalConstantTime(ctx.player->guestId, guestId))
            throw Refusal{kBadIdentity};
        return;
    }
    auto sessionOwner = sessionPlayer(ctx.db, ctx.sessionCookie, ctx.now);
    // The session alone is not enough: the useridx in the form must name the same player the
    // session belongs to.
    if (!sessionOwner || *sessionOwner != userIdx)
        throw Refusal{kBadIdentity};
    loadPlayer(ctx, userIdx);
}

std::string GameServer::runEndpoint(const Endpoint& endpoint, const httplib::Request& request,
                                    std::string& setCookie)
{
    Form form = Form::parse(request.body);
    // Read once, before any wait for the database, so the whole request works with a single time.
    const std::int64_t now = m_clock();
    const std::string sessionCookie = sessionTokenFromHeader(request.get_header_value("Cookie"));
    // Bound on the request's own thread. A queued write may run the lambda below on another
    // thread, while this one waits in run().
    std::mt19937_64& random = threadRandom();
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    out.StartObject();
    // Kept from the transaction for the reply, which is finished only once the transaction committed.
    std::optional<Player> player;
    std::optional<DocumentExtras> extras;
    std::optional<std::string> rawReply;
    std::string cookie;
    auto transaction = [&](Database& db) {
        PlayerStore players(db, m_config, m_data);
        RequestContext ctx{form,          db,           players, m_config, m_data,      now, random,
                           sessionCookie, std::nullopt, true,    {},       std::nullopt};
        authenticate(endpoint, ctx);
        // Copied before hearts and the week are brought up to date, so save() can tell those
        // changes from the loaded state too. Reading endpoints skip the copy.
        const std::optional<Player> loaded = endpoint.writes ? ctx.player : std::nullopt;
        if (ctx.player) {
            // Reading endpoints do this as well: their reply shows current hearts, but nothing is
            // stored.
            ctx.player->regenerateHearts(ctx.now, m_config.heartMax, m_config.heartTermSeconds);
            ctx.player->rollWeek(ctx.now);
        }
        // A code returned here still leads to save() and a commit; to undo its writes, a rule has
        // to throw.
        int result = endpoint.rule(ctx, out);
        writeInt(out, "result", result);
        if (ctx.player) {
            if (endpoint.writes)
                players.save(*ctx.player, loaded ? &*loaded : nullptr, ctx.now);
            // Set only when there is a player, which is what makes dereferencing player after the
            // transaction valid.
            if (ctx.withDocument)
                extras = DocumentExtras{ctx.now, players.unreadMail(ctx.player->id, ctx.now),
                                        players.latestNotice() > ctx.player->noticeSeen};
        }
        player = std::move(ctx.player);
        rawReply = std::move(ctx.rawReply);
        cookie = std::move(ctx.setCookie);
    };
    if (endpoint.writes) {
        m_writes.run(transaction);
    } else {
        auto lease = m_pool.acquire();
        // Gives all queries of the request one snapshot. If the rule throws, the destructor rolls
        // back before the lease is returned.
        Transaction reading(*lease, false);
        transaction(*lease);
        reading.commit();
    }
    // The document is written from the committed state in memory; other writers need not wait for it.
    if (extras)
        writePlayerDocument(out, *player, m_data, m_config, *extras);
    out.EndObject();
    // Reached only after the commit, so a failed request never hands out a cookie.
    setCookie = std::move(cookie);
    // A raw reply replaces the JSON built so far, result included.
    if (rawReply)
        return *rawReply;
    return std::string(buffer.GetString(), buffer.GetSize());
}

void GameServer::handle(const Endpoint& endpoint, const httplib::Request& request,
                        httplib::Response& response)
{
    auto started = std::chrono::steady_clock::now();
    std::string body;
    std::string setCookie;
    // Stays 0 unless an exception was caught, so a non-zero code that a rule merely returned is
    // logged as "ok".
    int status = 0;
    try {
        body = runEndpoint(endpoint, request, setCookie);
    } catch (const Refusal& refusal) {
        // Whatever the rule had already written to the JSON is dropped; the client gets the code
        // alone.
        body = codeOnly(refusal.code);
        status = refusal.code;
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "anvilcrest-server: %s: storage error: %s\n", endpoint.path, e.what());
        body = codeOnly(kServerError);
        status = kServerError;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "anvilcrest-server: %s: %s\n", endpoint.path, e.what());
        body = codeOnly(kServerError);
        status = kServerError;
    }
    if (!setCookie.empty())
        response.set_header("Set-Cookie", setCookie);
    // The body is moved in (set_content would copy the 20 KB of an encoded player document).
    if (endpoint.form == ReplyForm::Plain) {
        response.body = std::move(body);
        response.set_header("Content-Type", "application/json; charset=utf-8");
    } else {
        // For example {"result":0} goes out as %7b%22result%22%3a0%7d.
        response.body = percentEncode(body);
        response.set_header("Content-Type", "text/plain; charset=utf-8");
    }
    if (m_options.logRequests) {
        auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        // Path and outcome only: bodies and cookies carry identities and receipts.
        std::fprintf(stderr, "anvilcrest-server: %s %s %lld us\n", endpoint.path,
                     status ? std::to_string(status).c_str() : "ok", static_cast<long long>(micros.count()));
    }
}

} // namespace anvilserver
