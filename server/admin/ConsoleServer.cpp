#include "ConsoleServer.h"

#include "Crypto.h"
#include "GameServer.h"
#include "PasswordHash.h"
#include "PrometheusText.h"
#include "ResultCodes.h"
#include "Sessions.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace anvilserver {
namespace {

constexpr const char* kConsoleCookie = "anvil_console";
constexpr const char* kJsonType = "application/json; charset=utf-8";
// The sign-in request has no session to take a token from; a header a cross-site form cannot send stands
// in for it.
constexpr const char* kSignInToken = "sign-in";

// The page's files, by their extension.
struct FileType
{
    const char* extension;
    const char* contentType;
};
constexpr FileType kFileTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
};

// Nothing the page shows may run as markup or script: no inline script, no foreign origin, no framing.
const std::vector<std::pair<std::string, std::string>> kSafetyHeaders = {
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; object-src 'none'; "
     "base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

HttpReply reply(int status, const char* type, std::string body, std::string cookie = {})
{
    return HttpReply{status, type, std::move(body), std::move(cookie), kSafetyHeaders};
}

HttpReply jsonError(int status, const std::string& message, const std::string& field = {})
{
    ReplyStream stream(false);
    JsonWriter out(stream);
    out.StartObject();
    writeText(out, "error", message);
    if (!field.empty())
        writeText(out, "field", field);
    out.EndObject();
    return reply(status, kJsonType, stream.take());
}

// The CSRF token of a session: derived from its secret token, so it needs no storage and is worth nothing
// without the cookie.
std::string csrfToken(const std::string& sessionToken)
{
    return sha256Hex("console-csrf:" + sessionToken).substr(0, 32);
}

std::string sessionCookie(const std::string& token, std::int64_t seconds)
{
    return std::string(kConsoleCookie) + "=" + token +
           "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(seconds);
}

void writeSession(JsonWriter& out, const std::string& name, OperatorRole role, const std::string& token,
                  int mailKeepDays)
{
    writeText(out, "name", name);
    writeText(out, "role", roleText(role));
    writeText(out, "csrf", csrfToken(token));
    writeInt(out, "mailKeepDays", mailKeepDays);
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

ConsoleServer::ConsoleServer(GameServer& game, ConsoleOptions options)
    : m_game(game), m_options(std::move(options)),
      m_front(
          [] {
              // The game's limits on connections, slow and idle ones included: a few operators need few
              // workers (scrypt holds a loop for a sign-in's tens of milliseconds), but as many sockets as
              // anyone may open.
              FrontLimits limits;
              limits.workers = 2;
              return limits;
          }(),
          [this](const HttpRequest& request) { return handle(request); },
          [](std::string_view, int status) { return jsonError(status, "the request was refused"); })
{
}

// The Host header names what the browser thinks it reached: the listener's own address (and, on a loopback
// address, localhost), or a name a proxy in front uses. A page whose name was rebound to this address
// sends its own name.
int ConsoleServer::bind(const std::string& host, int port)
{
    const int bound = m_front.bind(host, port);
    if (bound <= 0)
        return bound;
    const std::string suffix = ":" + std::to_string(bound);
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(host, error);
    m_hosts.push_back(lowerCase(address.is_v6() ? "[" + host + "]" + suffix : host + suffix));
    if (!error && address.is_loopback())
        m_hosts.push_back("localhost" + suffix);
    for (const std::string& name : m_options.publicNames)
        m_hosts.push_back(lowerCase(name));
    return bound;
}

void ConsoleServer::run()
{
    m_front.run();
}

void ConsoleServer::stop()
{
    m_front.stop();
}

bool ConsoleServer::forThisConsole(const HttpRequest& request) const
{
    const std::string host = lowerCase(request.host);
    return std::find(m_hosts.begin(), m_hosts.end(), host) != m_hosts.end();
}

HttpReply ConsoleServer::handle(const HttpRequest& request)
{
    if (!forThisConsole(request))
        return jsonError(421, "this console answers only at its own address");
    // Browsers send Origin with every POST and with requests from other origins: only the console's own
    // page may act through it. (A script outside any browser sends none; the CSRF token still holds it.)
    if (!request.origin.empty()) {
        const std::string origin = lowerCase(request.origin);
        const bool own = std::any_of(m_hosts.begin(), m_hosts.end(), [&](const std::string& host) {
            return origin == "http://" + host || origin == "https://" + host;
        });
        if (!own)
            return jsonError(403, "the console acts only for its own page");
    }
    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST")
        return jsonError(405, "the console answers GET, HEAD and POST");
    if (request.path == "/metrics" && !request.post) {
        int running = 0;
        m_game.store().readConsole([&](PlayerStore&, ConsoleStore& console) {
            running = console.runningGames(m_game.now() - kRunningGameSeconds);
        });
        return reply(200, "text/plain; version=0.0.4; charset=utf-8",
                     prometheusText(m_game, running, m_game.store()));
    }
    if (request.path.starts_with("/api/"))
        return api(request);
    if (request.post)
        return jsonError(405, "the page's files are only read");
    return staticFile(request.path == "/" ? "/index.html" : request.path);
}

// Only plain names directly in the web folder: no "..", no hidden files, no sub-folders, and the file found
// must really lie inside the folder (not through a link out of it).
HttpReply ConsoleServer::staticFile(const std::string& path) const
{
    const std::string name = path.substr(1);
    const bool plain = !name.empty() && name.front() != '.' && name.size() <= 64 &&
                       std::all_of(name.begin(), name.end(),
                                   [](char c) {
                                       return std::isalnum(static_cast<unsigned char>(c)) || c == '-' ||
                                              c == '_' || c == '.';
                                   }) &&
                       name.find("..") == std::string::npos;
    const FileType* type = nullptr;
    for (const FileType& t : kFileTypes)
        if (plain && name.ends_with(t.extension))
            type = &t;
    if (!type)
        return jsonError(404, "no such page");
    std::error_code error;
    const auto root = std::filesystem::canonical(m_options.webDir, error);
    const auto file = std::filesystem::canonical(m_options.webDir / name, error);
    if (error || file.parent_path() != root || !std::filesystem::is_regular_file(file))
        return jsonError(404, "no such page");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return reply(200, type->contentType, bytes.str());
}

HttpReply ConsoleServer::signIn(const HttpRequest& request)
{
    if (request.csrfToken != kSignInToken)
        return jsonError(403, "the request's CSRF token is missing or wrong");
    std::string name, password;
    try {
        const Form form = Form::parse(request.body);
        name = form.text("name", 64);
        password = form.bytes("password", 1024);
    } catch (const Refusal&) {
        return jsonError(400, "give a name and a password");
    }
    const std::int64_t now = m_game.now();
    if (const std::int64_t wait = m_throttle.wait(name, request.peer, now); wait > 0)
        return jsonError(429, "too many failed sign-ins: try again in " + std::to_string(wait) + " s");
    std::optional<OperatorAccount> account;
    m_game.store().readConsole(
        [&](PlayerStore&, ConsoleStore& console) { account = console.operatorNamed(name); });
    // An unknown name costs the same hashing as a wrong password, so that names cannot be told apart.
    static const std::string kDecoy = hashPassword("no such operator");
    const bool matches = passwordMatches(password, account ? account->passwordHash : kDecoy) && account;
    if (!matches) {
        m_throttle.failed(name, request.peer, now);
        // Only a known name is kept: what was typed into the name field may have been a password.
        m_game.store().writeConsole([&](PlayerStore&, ConsoleStore& console) {
            console.appendAudit(
                {0, now, account ? account->name : "(unknown name)", "sign-in refused", 0, "{}", "{}"});
        });
        return jsonError(401, "wrong name or password");
    }
    m_throttle.succeeded(name, request.peer);
    const std::string token = randomToken();
    m_game.store().writeConsole([&](PlayerStore&, ConsoleStore& console) {
        console.openConsoleSession(sha256Hex(token), account->id, now, now + m_options.sessionSeconds);
        console.appendAudit({0, now, account->name, "sign-in", 0, "{}", "{}"});
    });
    ReplyStream stream(false);
    JsonWriter out(stream);
    out.StartObject();
    writeSession(out, account->name, account->role, token, m_game.config().mailKeepDays);
    out.EndObject();
    return reply(200, kJsonType, stream.take(), sessionCookie(token, m_options.sessionSeconds));
}

// A browser sends one session cookie per path it was set for, and a page on another port of this host can
// set one for the console's paths: each is tried, and the session opened last is the operator's.
std::optional<ConsoleSession> ConsoleServer::sessionOf(const HttpRequest& request, std::int64_t now,
                                                       std::string& token)
{
    std::optional<ConsoleSession> newest;
    const std::vector<std::string> tokens = hexCookies(request.cookie, kConsoleCookie);
    m_game.store().readConsole([&](PlayerStore&, ConsoleStore& console) {
        for (const std::string& candidate : tokens) {
            if (candidate.size() != 32)
                continue;
            std::optional<ConsoleSession> session = console.consoleSession(sha256Hex(candidate), now);
            if (session && (!newest || session->expires > newest->expires)) {
                newest = std::move(session);
                token = candidate;
            }
        }
    });
    return newest;
}

// Each run writes its reply afresh: a backend may run a write again after a conflict. A change claims its
// request id in its own transaction: one that was carried out before answers with the reply it gave then.
std::string ConsoleServer::carryOut(const ConsoleAction& action, const Form& form,
                                    const ConsoleSession& session, const std::string& csrf, std::int64_t now)
{
    const std::string requestId =
        action.access == Access::Change ? textField(form, "request_id", "request_id", 64) : std::string();
    std::string body;
    auto work = [&](PlayerStore& players, ConsoleStore& console) {
        if (!requestId.empty() && !console.claimRequest(session.operatorId, requestId, now, body)) {
            if (body.size() < 2 || body.back() != '}')
                body = "{}";
            body.insert(body.size() - 1, body.size() > 2 ? ",\"repeated\":true" : "\"repeated\":true");
            return;
        }
        ReplyStream stream(false);
        JsonWriter out(stream);
        out.StartObject();
        ConsoleCall call{form, session, csrf, players, console, m_game, m_options.rules, now, out};
        action.run(call);
        out.EndObject();
        body = stream.take();
        if (!requestId.empty())
            console.finishRequest(session.operatorId, requestId, body);
    };
    if (action.access == Access::Read)
        m_game.store().readConsole(work);
    else
        m_game.store().writeConsole(work);
    return body;
}

HttpReply ConsoleServer::api(const HttpRequest& request)
{
    try {
        if (request.path == "/api/signin" && request.post)
            return signIn(request);
        const std::int64_t now = m_game.now();
        std::string token;
        const std::optional<ConsoleSession> session = sessionOf(request, now, token);
        if (!session)
            return jsonError(401, "sign in first");
        const std::string csrf = csrfToken(token);
        const bool tokenSent = equalConstantTime(request.csrfToken, csrf);
        if (request.post && !tokenSent)
            return jsonError(403, "the request's CSRF token is missing or wrong");
        if (request.path == "/api/signout" && request.post) {
            m_game.store().writeConsole([&](PlayerStore&, ConsoleStore& console) {
                console.closeConsoleSession(sha256Hex(token));
                console.appendAudit({0, now, session->name, "sign-out", 0, "{}", "{}"});
            });
            return reply(200, kJsonType, "{}", sessionCookie("", 0));
        }
        const ConsoleAction* action = nullptr;
        for (const ConsoleAction& a : consoleActions())
            if (request.path == a.path && request.post == (a.access == Access::Change))
                action = &a;
        if (!action)
            return jsonError(404, "no such call");
        // A read that writes its audit row is guarded like a change: another page the operator has open on
        // this site (any port of this host) gets the session cookie sent with its images and fetches, but
        // not the token.
        if (action->access == Access::AuditedRead && !tokenSent)
            return jsonError(403, "the request's CSRF token is missing or wrong");
        if (session->role < action->least)
            return jsonError(403, "this needs the admin role");
        Form form;
        try {
            form = Form::parse(request.post ? request.body : request.query);
        } catch (const Refusal&) {
            return jsonError(400, "the form could not be read (a malformed escape or a field given twice)");
        }
        return reply(200, kJsonType, carryOut(*action, form, *session, csrf, now));
    } catch (const ConsoleError& e) {
        return jsonError(e.status, e.what(), e.field);
    } catch (const Refusal&) {
        return jsonError(400, "a field is missing, malformed or out of range");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "anvilcrest-server: console %s: %s\n", request.path.c_str(), e.what());
        return jsonError(500, "the server failed; nothing was changed");
    }
}

} // namespace anvilserver
