#pragma once

// The part of the HTTP client that reaches the network: libcurl on a network
// thread on the desktop (HttpTransportCurl.cpp), the browser's own requests in
// a WebAssembly build (HttpTransportFetch.cpp). Private to the client.

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/HttpClient.h"

namespace engine {

// What a transport needs of a request, copied on the engine thread so that
// no other thread ever touches a Ref (their counts are not atomic).
struct HttpTransfer
{
    HttpExchange exchange; // the request's part: number, type, url, body
    std::vector<std::string> headers;
    long connectTimeout = 0; // seconds; 0: the transport's own limit
    long totalTimeout = 0;   // seconds; 0: no limit
    size_t maxBodyBytes = 0; // 0: no limit
};

// The texts a transport gives to the failures every transport meets alike.
std::string replyTooLarge(size_t maxBodyBytes);
std::string httpStatusError(long code);

// Carries transfers to the server one after the other, in the order they were
// sent, and reports each answer once through the function it was made with.
class HttpTransport
{
public:
    // Called with the exchange's answer part filled in: the code (0 when no
    // answer arrived), the body and the error (empty for a 2xx answer). Any
    // thread; never after the transport was destroyed.
    using Arrived = void (*)(HttpExchange exchange);

    static std::unique_ptr<HttpTransport> create(Arrived arrived);

    // Aborts what is under way; transfers not yet answered are never reported.
    virtual ~HttpTransport() = default;

    // Engine thread.
    virtual void send(HttpTransfer transfer) = 0;
};

} // namespace engine
