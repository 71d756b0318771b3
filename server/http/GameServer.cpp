#include "GameServer.h"

#include "HttpUpgrade.h"

#include "ChargeRules.h"
#include "Crypto.h"
#include "Endpoints.h"
#include "MailRules.h"
#include "PercentCodec.h"
#include "PlayerDocument.h"
#include "PlayerStore.h"
#include "RefundRules.h"
#include "RequestContext.h"
#include "ResultCodes.h"
#include "Sessions.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>

namespace anvilserver {
namespace {

constexpr std::string_view kServicePrefix = "/ancrx_service";
// Where the stores send their server-to-server notices (refunds), beside the game's endpoints.
constexpr std::string_view kNoticePrefix = "/store-notices/";
constexpr std::string_view kAppStoreNotices = "/store-notices/app-store";
constexpr std::string_view kGooglePlayNotices = "/store-notices/google-play";

// Set once, before any request (--random-seed): every thread's draws start from it, so two servers
// given the same requests in the same order decide them alike.
std::atomic<bool> g_seeded{false};
std::atomic<std::uint64_t> g_seed{0};

std::mt19937_64& threadRandom()
{
    thread_local std::mt19937_64 generator{g_seeded ? g_seed.load() : std::random_device{}()};
    return generator;
}

std::int64_t systemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

constexpr const char* kPlainType = "application/json; charset=utf-8";
constexpr const char* kPercentType = "text/plain; charset=utf-8";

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

// A suspended player's every request gets the same refusal, before its rule changes anything (the
// login's rule finds its player itself: its transaction is rolled back with the refusal).
void refuseIfSuspended(RequestContext& ctx)
{
    if (ctx.player && ctx.players.suspension(ctx.player->id))
        throw Refusal{kSuspended};
}

void authenticate(const Endpoint& endpoint, RequestContext& ctx)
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
    auto sessionOwner = sessionPlayer(ctx.players, ctx.sessionCookie, ctx.now);
    if (!sessionOwner || *sessionOwner != userIdx)
        throw Refusal{kBadIdentity};
    loadPlayer(ctx, userIdx);
}

std::string inReplyForm(const Endpoint& endpoint, const std::string& json)
{
    return endpoint.form == ReplyForm::Percent ? percentEncode(json) : json;
}

// The player a player-only request names; none when the field is missing or malformed (authentication
// then refuses the request in the ordinary way).
std::optional<std::int64_t> playerNamed(const Form& form)
{
    try {
        return form.optionalInteger("useridx", 0, INT32_MAX);
    } catch (const Refusal&) {
        return std::nullopt;
    }
}

// What every run of one request shares.
struct RequestInput
{
    const Endpoint& endpoint;
    Form form;
    std::int64_t now;
    std::string sessionCookie; // the cookie header's session token, empty when none was sent
    const ServerConfig& config;
    const GameData& data;
    RateLimiter& limiter;
    mutable bool charged = false; // the request has taken its token (a second run takes none)
};

// A request of a known player takes a token from the player's bucket, once, however many runs it takes;
// an empty bucket refuses it before its rule changes anything.
void chargeRequest(const RequestInput& input, const RequestContext& ctx)
{
    if (input.charged || !ctx.player)
        return;
    input.charged = true;
    if (!input.limiter.take(ctx.player->id, RateLimiter::Clock::now()))
        throw Refusal{kRateLimited};
}

// One run of a request's endpoint: the rule inside the caller's transaction, then the reply, which is
// finished only once that transaction committed. The document is written from the committed state in
// memory, so other writers need not wait for it.
class EndpointRun
{
public:
    explicit EndpointRun(const RequestInput& input)
        : m_input(input), m_stream(input.endpoint.form == ReplyForm::Percent), m_out(m_stream)
    {
        m_out.StartObject();
    }

    // With `inWriter` false nothing is written, and a PlayerOnly endpoint returns false when the request
    // would change the player: it must then run again, through the writer.
    bool execute(PlayerStore& players, bool inWriter)
    {
        RequestContext ctx{m_input.form, players,        m_input.config,        m_input.data,
                           m_input.now,  threadRandom(), m_input.sessionCookie, std::nullopt,
                           true,         false,          std::nullopt};
        authenticate(m_input.endpoint, ctx);
        refuseIfSuspended(ctx);
        chargeRequest(m_input, ctx);
        const bool playerOnly = m_input.endpoint.storage == Storage::PlayerOnly;
        const std::optional<Player> loaded =
            m_input.endpoint.storage != Storage::Reads ? ctx.player : std::nullopt;
        if (ctx.player) {
            ctx.player->regenerateHearts(ctx.now, m_input.config.heartMax, m_input.config.heartTermSeconds);
            ctx.player->rollWeek(ctx.now);
        }
        m_result = m_input.endpoint.rule(ctx, m_out);
        if (m_input.endpoint.identity == Identity::Login) {
            refuseIfSuspended(ctx);
            chargeRequest(m_input, ctx);
        }
        writeInt(m_out, "result", m_result);
        if (ctx.player) {
            if (inWriter)
                players.save(*ctx.player, loaded ? &*loaded : nullptr, ctx.now);
            else if (playerOnly && !(loaded && players.savesNothing(*ctx.player, *loaded, ctx.now)))
                return false;
            if (ctx.openSession)
                m_cookie = openSession(players, ctx.player->id, ctx.now, m_input.config.sessionHours);
            if (ctx.withDocument)
                m_extras = DocumentExtras{ctx.now, players.unreadMail(ctx.player->id, mailKeptSince(ctx)),
                                          players.latestNoticeId() > ctx.player->noticeSeen};
        }
        m_player = std::move(ctx.player);
        m_rawReply = std::move(ctx.rawReply);
        return true;
    }

    // The reply body in the endpoint's reply form, the Set-Cookie value (empty for none) and the result.
    std::string finish(std::string& setCookie, int& result)
    {
        setCookie = std::move(m_cookie);
        result = m_result;
        if (m_rawReply)
            return inReplyForm(m_input.endpoint, *m_rawReply);
        if (m_extras)
            writePlayerDocument(m_out, *m_player, m_input.data, m_input.config, *m_extras);
        m_out.EndObject();
        return m_stream.take();
    }

private:
    const RequestInput& m_input;
    ReplyStream m_stream;
    JsonWriter m_out;
    std::optional<Player> m_player;
    std::optional<DocumentExtras> m_extras;
    std::optional<std::string> m_rawReply;
    std::string m_cookie;
    int m_result = 0;
};

} // namespace

GameServer::GameServer(ServerConfig config, GameData data, ServerOptions options)
    : m_config(std::move(config)), m_data(std::move(data)), m_options(std::move(options)),
      m_store(openDatastore(m_options.databasePath, std::max(2, m_options.threads), m_data)),
      m_clock(systemNow), m_page(m_options.webDir),
      m_limiter(m_config.rateLimitPerSecond, m_config.rateLimitBurst),
      m_front(
          [this] {
              FrontLimits limits = m_options.front;
              limits.workers = std::max(2, m_options.threads);
              limits.largeBodyPath = kNoticePrefix;
              return limits;
          }(),
          [this](const HttpRequest& request) { return handle(request); },
          [this](std::string_view path, int status) { return refuse(path, status); },
          [this](UpgradeRequest&& request) { upgrade(std::move(request)); })
{
    for (const Endpoint& endpoint : allEndpoints())
        m_routes.emplace(endpoint.path, &endpoint);
    if (m_options.randomSeed) {
        g_seed = *m_options.randomSeed;
        g_seeded = true;
    }
    if (!m_options.roomsRedis.empty()) {
        m_rooms = std::make_unique<rooms::RoomService>(m_config.rooms,
                                                       rooms::RedisAddress::parse(m_options.roomsRedis));
        m_roomEndpoint = std::make_unique<RoomEndpoint>(*m_rooms, *m_store, [this] { return m_clock(); });
        m_rooms->start();
    }
}

// The rooms let go of their connections (and whatever waited on the service's own loop) while the
// front's loops, which the connections live on, still exist.
GameServer::~GameServer()
{
    if (!m_rooms)
        return;
    m_rooms->stop();
    m_roomEndpoint.reset();
    m_rooms.reset();
}

void GameServer::upgrade(UpgradeRequest&& request)
{
    if (m_roomEndpoint)
        return m_roomEndpoint->accept(std::move(request));
    // Without a room service the endpoint is there, but closed.
    RoomEndpoint::refuse(std::move(request), 503, kServerError);
}

int GameServer::bindToAnyPort(const std::string& host)
{
    return m_front.bind(host, 0);
}

int GameServer::bind(const std::string& host, int port)
{
    return m_front.bind(host, port);
}

bool GameServer::listenAfterBind()
{
    m_front.run();
    return true;
}

void GameServer::stop()
{
    m_front.stop();
}

void GameServer::stopOnSignals()
{
    m_front.stopOnSignals();
}

const Endpoint* GameServer::endpointAt(std::string_view path) const
{
    if (!path.starts_with(kServicePrefix))
        return nullptr;
    auto found = m_routes.find(path.substr(kServicePrefix.size()));
    return found == m_routes.end() ? nullptr : found->second;
}

// What the front refused (too large, malformed) and what no endpoint serves is answered with the general
// input refusal, in the reply form of the endpoint asked for, so that its client can read it.
HttpReply GameServer::refuse(std::string_view path, int status) const
{
    const Endpoint* endpoint = endpointAt(path);
    const bool plain = endpoint && endpoint->form == ReplyForm::Plain;
    const int code = status >= 500 ? kServerError : kBadInput;
    return HttpReply{status,
                     plain ? kPlainType : kPercentType,
                     plain ? codeOnly(code) : percentEncode(codeOnly(code)),
                     {},
                     {}};
}

HttpReply GameServer::handle(const HttpRequest& request)
{
    if ((request.path == kAppStoreNotices || request.path == kGooglePlayNotices) && request.post)
        return storeNotice(request.path, request);
    if (!request.post && request.path.starts_with(PageFiles::kPrefix))
        return m_page.serve(request.path);
    const Endpoint* endpoint = endpointAt(request.path);
    if (!endpoint || !request.post)
        return refuse({}, 404);
    return answer(*endpoint, request);
}

std::string GameServer::runEndpoint(const Endpoint& endpoint, const HttpRequest& request,
                                    std::string& setCookie, int& result)
{
    const RequestInput input{endpoint,  Form::parse(request.body),
                             m_clock(), sessionTokenFromHeader(request.cookie),
                             m_config,  m_data,
                             m_limiter};
    // A read snapshot holds only committed state, so its answer is the one the writer would give at that
    // moment; and only a run that would write nothing is answered from it. Where a snapshot costs what a
    // write costs (a database server's round trips), a request that may write goes to the writer at once.
    const bool tryReading = endpoint.storage == Storage::Reads ||
                            (endpoint.storage == Storage::PlayerOnly && m_store->readsAreCheaper());
    if (tryReading) {
        EndpointRun run(input);
        bool answered = false;
        m_store->read([&](PlayerStore& players) { answered = run.execute(players, false); });
        if (answered)
            return run.finish(setCookie, result);
    }
    std::optional<EndpointRun> run; // each run of the write starts its reply afresh
    const Datastore::Work work = [&](PlayerStore& players) { run.emplace(input).execute(players, true); };
    if (auto player = endpoint.storage == Storage::PlayerOnly ? playerNamed(input.form) : std::nullopt)
        m_store->writePlayer(*player, work);
    else
        m_store->write(work);
    return run->finish(setCookie, result);
}

// A store's notice: read and verified outside any transaction, then one write takes the refund. The store
// reads only the status (200 ends its retries); a storage failure answers 503, so that it sends it again.
HttpReply GameServer::storeNotice(std::string_view path, const HttpRequest& request)
{
    auto started = std::chrono::steady_clock::now();
    const std::int64_t now = m_clock();
    const StoreNotice notice =
        path == kAppStoreNotices ? readAppStoreNotice(m_config.stores, request.body, now)
                                 : readGooglePlayNotice(m_config.stores, request.body, request.authorization);
    int status = notice.status;
    const char* outcome = notice.refund ? nullptr : "taken";
    if (notice.refund) {
        try {
            RefundOutcome result = RefundOutcome::Repeated;
            m_store->writeConsole([&](PlayerStore& players, ConsoleStore& console) {
                result = applyRefund(players, console, *notice.refund, now);
            });
            outcome = result == RefundOutcome::Applied    ? "refunded"
                      : result == RefundOutcome::Repeated ? "refunded before"
                                                          : "refund of a purchase never credited here";
            m_storageFailures.succeeded();
        } catch (const StorageError& e) {
            m_storageFailures.failed(e.what());
            status = 503;
        }
    }
    if (!notice.why.empty())
        std::fprintf(stderr, "anvilcrest-server: %.*s: %s\n", static_cast<int>(path.size()), path.data(),
                     notice.why.c_str());
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    // The metrics keep the name: one of the two constants, never the request's text.
    m_metrics.recordRequest(path == kAppStoreNotices ? kAppStoreNotices.data() : kGooglePlayNotices.data(),
                            status, static_cast<double>(micros.count()) / 1e6);
    ReplyStream stream(false);
    JsonWriter out(stream);
    out.StartObject();
    writeText(out, "outcome",
              status == 200   ? (notice.why.empty() ? outcome : "set aside")
              : status == 503 ? "storage failure"
                              : "refused");
    out.EndObject();
    return HttpReply{status, kPlainType, stream.take(), {}, {}};
}

HttpReply GameServer::answer(const Endpoint& endpoint, const HttpRequest& request)
{
    auto started = std::chrono::steady_clock::now();
    std::string body;
    std::string setCookie;
    int status = 0; // the refusal code, 0 when the rule answered
    int result = 0;
    try {
        body = runEndpoint(endpoint, request, setCookie, result);
        m_storageFailures.succeeded();
    } catch (const Refusal& refusal) {
        body = inReplyForm(endpoint, codeOnly(refusal.code));
        status = refusal.code;
        m_storageFailures.succeeded();
    } catch (const StorageError& e) {
        m_storageFailures.failed(e.what());
        body = inReplyForm(endpoint, codeOnly(kServerError));
        status = kServerError;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "anvilcrest-server: %s: %s\n", endpoint.path, e.what());
        body = inReplyForm(endpoint, codeOnly(kServerError));
        status = kServerError;
    }
    HttpReply reply{200,
                    endpoint.form == ReplyForm::Plain ? kPlainType : kPercentType,
                    std::move(body),
                    std::move(setCookie),
                    {}};
    if (status == kRateLimited) {
        reply.status = 429;
        reply.headers.emplace_back("Retry-After", "1");
    }
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    m_metrics.recordRequest(endpoint.path, status ? status : result,
                            static_cast<double>(micros.count()) / 1e6);
    // A receipt the rule judged (malformed requests never reach a verdict).
    if (isStoreCharge(endpoint.rule) && !status)
        m_metrics.recordPurchase(result == kOk);
    if (m_options.logRequests) {
        // Path and outcome only: bodies and cookies carry identities and receipts.
        std::fprintf(stderr, "anvilcrest-server: %s %s %lld us\n", endpoint.path,
                     status ? std::to_string(status).c_str() : "ok", static_cast<long long>(micros.count()));
    }
    return reply;
}

} // namespace anvilserver
