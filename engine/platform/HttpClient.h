#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/HttpRequest.h"
#include "engine/platform/HttpResponse.h"

namespace engine {

// One request and the answer the game got for it, as a host that records or
// replays a session sees them.
struct HttpExchange
{
    // The request's place among every request the process has sent, from 1.
    unsigned long long number = 0;
    HttpRequest::Type type = HttpRequest::Type::Get;
    std::string url;
    std::vector<char> sent; // the request's body
    long code = 0;          // the HTTP status; 0 when no answer arrived
    std::vector<char> body;
    std::string error; // why it failed; empty when it succeeded
};

// Where the answers come from and when the game takes them up.
enum class HttpAnswers
{
    // From the network, each queued for the next frame as it arrives.
    Live,
    // From the network, each held until the host releases it: a recorder
    // chooses the frame the game takes it up at, and notes it.
    Held,
    // From the host: nothing goes to the network, and every request waits
    // until the host answers it (a replayed session).
    Scripted,
};

// Sends requests one after the other in the order they were sent (libcurl on
// one network thread; in a browser, the browser's own requests with no thread
// of ours) and runs every completion on the engine thread at the start of a
// frame (through `runOnEngineThread`). Cookies set by a server are kept for
// the whole process (the browser: its own cookie store) and sent back with
// later requests.
//
// All calls are made on the engine thread.
class HttpClient
{
public:
    static HttpClient* getInstance();

    // Stops the network thread. A transfer under way is aborted; requests
    // still outstanding are dropped: their completions never run, and the
    // requests and their targets are released here. Never blocks for longer
    // than libcurl takes to notice the abort (about a second at most).
    static void destroyInstance();

    // Retains the request until its completion has run. The request's URL,
    // body, headers and the time-outs are taken at this moment.
    void send(HttpRequest* request);

    // The cookies the client holds for `host` (a name or address, no port), as a Cookie header's value
    // ("name=value; name2=value2"), or "" when it holds none. Any thread: a host that opens a
    // connection of its own to the game server signs it in with them. In a browser: always "" (the page
    // keeps its cookies and sends them on its own connections).
    static std::string cookieHeader(const std::string& host);

    // Requests sent whose completion is not yet queued for the engine thread:
    // 0 means every reply so far runs at the start of the next frame (also
    // when no client was made). Requests the host answers are never under way.
    static int transfersUnderWay();

    // The host's side, any thread. The mode is chosen before the first request.
    static void setAnswers(HttpAnswers answers);
    // Held: queues every answer held so far for the next frame and returns
    // them, oldest first.
    static std::vector<HttpExchange> releaseHeldAnswers();
    // Scripted: the request `number` while it waits for its answer (code,
    // body and error empty).
    static std::optional<HttpExchange> waitingRequest(unsigned long long number);
    // Scripted: answers the waiting request `number` with `code`, `body` and
    // `error` (a code of 0 is no answer); its completion runs at the start of
    // the next frame. False when no such request waits.
    static bool answer(unsigned long long number, long code, std::vector<char> body, std::string error);
    // How many requests the process has sent so far.
    static unsigned long long requestsSent();

    // Seconds allowed to establish the connection; 0 leaves libcurl's own
    // limit. Applies to requests sent afterwards. A browser shows no
    // connection of its own: there the total limit covers it.
    void setTimeoutForConnect(int seconds) { m_connectTimeout = seconds; }
    int getTimeoutForConnect() const { return m_connectTimeout; }

    // Seconds allowed for the whole exchange; 0 means no limit.
    void setTimeoutForRead(int seconds) { m_readTimeout = seconds; }
    int getTimeoutForRead() const { return m_readTimeout; }

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

private:
    struct Impl;

    HttpClient();
    ~HttpClient();

    int m_connectTimeout = 30;
    int m_readTimeout = 60;
    std::unique_ptr<Impl> m_impl;
};

} // namespace engine
