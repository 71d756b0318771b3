#include "ConsoleServer.h"

#include "ConsoleApi.h"
#include "Crypto.h"
#include "GameServer.h"
#include "PasswordHash.h"
#include "PrometheusText.h"
#include "ResultCodes.h"
#include "Sessions.h"

#include <algorithm>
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
constexpr int kFreeFailures = 3;           // failed sign-ins an address may make before it is slowed
constexpr std::int64_t kLongestWait = 300; // seconds
constexpr std::size_t kRememberedAddresses = 10000;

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

HttpReply jsonError(int status, const std::string& message)
{
    ReplyStream stream(false);
    JsonWriter out(stream);
    out.StartObject();
    writeText(out, "error", message);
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

void writeSession(JsonWriter& out, const std::string& name, OperatorRole role, const std::string& token)
{
    writeText(out, "name", name);
    writeText(out, "role", roleText(role));
    writeText(out, "csrf", csrfToken(token));
}

} // namespace

ConsoleServer::ConsoleServer(GameServer& game, ConsoleOptions options)
    : m_game(game), m_options(std::move(options)),
      m_front(
          [] {
              FrontLimits limits;
              limits.workers = 2; // a few operators; scrypt holds a loop for a sign-in's tens of milliseconds
              limits.maxConnections = 256;
              return limits;
          }(),
          [this](const HttpRequest& request) { return handle(request); },
          [](std::string_view, int status) { return jsonError(status, "the request was refused"); })
{
}

int ConsoleServer::bind(const std::string& host, int port)
{
    return m_front.bind(host, port);
}

void ConsoleServer::run()
{
    m_front.run();
}

void ConsoleServer::stop()
{
    m_front.stop();
}

HttpReply ConsoleServer::handle(const HttpRequest& request)
{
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

std::int64_t ConsoleServer::signInWait(const std::string& peer, std::int64_t now)
{
    std::lock_guard lock(m_failuresMutex);
    auto found = m_failures.find(peer);
    if (found == m_failures.end() || found->second.count < kFreeFailures)
        return 0;
    const int over = std::min(found->second.count - kFreeFailures, 9); // 2^9 s is past the longest wait
    const std::int64_t wait = std::min<std::int64_t>(kLongestWait, std::int64_t{1} << over);
    return std::max<std::int64_t>(0, found->second.last + wait - now);
}

void ConsoleServer::signInFailed(const std::string& peer, std::int64_t now)
{
    std::lock_guard lock(m_failuresMutex);
    if (m_failures.size() >= kRememberedAddresses) // forget the addresses that gave up longest ago
        std::erase_if(m_failures,
                      [now](const auto& entry) { return entry.second.last < now - kLongestWait; });
    Failures& failures = m_failures[peer];
    ++failures.count;
    failures.last = now;
}

HttpReply ConsoleServer::signIn(const HttpRequest& request)
{
    if (request.csrfToken != kSignInToken)
        return jsonError(403, "the request's CSRF token is missing or wrong");
    const std::int64_t now = m_game.now();
    if (const std::int64_t wait = signInWait(request.peer, now); wait > 0)
        return jsonError(429, "too many failed sign-ins: try again in " + std::to_string(wait) + " s");
    std::string name, password;
    try {
        const Form form = Form::parse(request.body);
        name = form.text("name", 64);
        password = form.bytes("password", 1024);
    } catch (const Refusal&) {
        return jsonError(400, "give a name and a password");
    }
    std::optional<OperatorAccount> account;
    m_game.store().readConsole(
        [&](PlayerStore&, ConsoleStore& console) { account = console.operatorNamed(name); });
    // An unknown name costs the same hashing as a wrong password, so that names cannot be told apart.
    static const std::string kDecoy = hashPassword("no such operator");
    const bool matches = passwordMatches(password, account ? account->passwordHash : kDecoy) && account;
    if (!matches) {
        signInFailed(request.peer, now);
        // Only a known name is kept: what was typed into the name field may have been a password.
        m_game.store().writeConsole([&](PlayerStore&, ConsoleStore& console) {
            console.appendAudit(
                {0, now, account ? account->name : "(unknown name)", "sign-in refused", 0, "{}", "{}"});
        });
        return jsonError(401, "wrong name or password");
    }
    {
        std::lock_guard lock(m_failuresMutex);
        m_failures.erase(request.peer);
    }
    const std::string token = randomToken();
    m_game.store().writeConsole([&](PlayerStore&, ConsoleStore& console) {
        console.openConsoleSession(sha256Hex(token), account->id, now, now + m_options.sessionSeconds);
        console.appendAudit({0, now, account->name, "sign-in", 0, "{}", "{}"});
    });
    ReplyStream stream(false);
    JsonWriter out(stream);
    out.StartObject();
    writeSession(out, account->name, account->role, token);
    out.EndObject();
    return reply(200, kJsonType, stream.take(), sessionCookie(token, m_options.sessionSeconds));
}

HttpReply ConsoleServer::api(const HttpRequest& request)
{
    try {
        if (request.path == "/api/signin" && request.post)
            return signIn(request);
        const std::int64_t now = m_game.now();
        const std::string token = hexCookie(request.cookie, kConsoleCookie);
        std::optional<ConsoleSession> session;
        if (token.size() == 32)
            m_game.store().readConsole([&](PlayerStore&, ConsoleStore& console) {
                session = console.consoleSession(sha256Hex(token), now);
            });
        if (!session)
            return jsonError(401, "sign in first");
        const std::string csrf = csrfToken(token);
        if (request.post && !equalConstantTime(request.csrfToken, csrf))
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
            if (request.path == a.path && request.post == a.changes)
                action = &a;
        if (!action)
            return jsonError(404, "no such call");
        if (session->role < action->least)
            return jsonError(403, "this needs the admin role");

        const Form form = Form::parse(request.post ? request.body : request.query);
        // Each run writes its reply afresh: a backend may run a write again after a conflict.
        std::string body;
        auto work = [&](PlayerStore& players, ConsoleStore& console) {
            ReplyStream stream(false);
            JsonWriter out(stream);
            out.StartObject();
            ConsoleCall call{form, *session, csrf, players, console, m_game, now, out};
            action->run(call);
            out.EndObject();
            body = stream.take();
        };
        if (action->changes)
            m_game.store().writeConsole(work);
        else
            m_game.store().readConsole(work);
        return reply(200, kJsonType, std::move(body));
    } catch (const ConsoleError& e) {
        return jsonError(e.status, e.what());
    } catch (const Refusal&) {
        return jsonError(400, "a field is missing, malformed or out of range");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "anvilcrest-server: console %s: %s\n", request.path.c_str(), e.what());
        return jsonError(500, "the server failed; nothing was changed");
    }
}

} // namespace anvilserver
