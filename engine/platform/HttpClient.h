#pragma once

#include <memory>

#include "engine/platform/HttpRequest.h"
#include "engine/platform/HttpResponse.h"

namespace engine {

// Sends requests on one network thread, one after the other in the order they
// were sent, and runs every completion on the engine thread at the start of a
// frame (through `runOnEngineThread`). Cookies set by a server are kept for
// the whole process and sent back with later requests.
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

    // Requests sent whose completion is not yet queued for the engine thread:
    // 0 means every reply so far runs at the start of the next frame (also
    // when no client was made).
    static int transfersUnderWay();

    // Seconds allowed to establish the connection; 0 leaves libcurl's own
    // limit. Applies to requests sent afterwards.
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
