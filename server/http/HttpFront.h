#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace anvilserver {

struct HttpRequest
{
    std::string path;   // the target without its query
    std::string method; // as sent: "GET", "HEAD", "POST", …
    bool post = false;
    std::string body;
    std::string cookie;        // the Cookie header, empty when none was sent
    std::string query;         // the target after its "?", empty for none
    std::string csrfToken;     // the X-CSRF-Token header (the operator console's)
    std::string authorization; // the Authorization header (the stores' notices)
    std::string host;          // the Host header, empty when none was sent
    std::string origin;        // the Origin header, empty when none was sent
    std::string peer;          // the client's address
};

struct HttpReply
{
    int status = 200;
    std::string contentType;
    std::string body;
    std::string setCookie;                                    // empty for none
    std::vector<std::pair<std::string, std::string>> headers; // any others
};

struct FrontLimits
{
    std::size_t maxHeaderBytes = 8 * 1024;
    std::size_t maxBodyBytes = 16 * 1024;
    std::chrono::milliseconds requestDeadline{10000}; // from a request's first byte to its last
    std::chrono::milliseconds idleTimeout{5000};      // a kept-alive connection waiting for its next request
    std::chrono::milliseconds writeDeadline{10000};   // a reply not taken in by then ends the connection
    std::size_t maxConnections = 8192;                // beyond it the oldest idle connection is closed
    // Requests below this path may have larger bodies: a store's signed notice carries certificate chains.
    std::string largeBodyPath;
    std::size_t maxLargeBodyBytes = 64 * 1024;
    int workers = 64; // event loops, one thread each, which also run the handler
};

struct FrontState;
struct UpgradeRequest; // HttpUpgrade.h

// The HTTP/1.1 front: event-driven connections on a fixed number of event loops, which also run the
// handler for each complete request. A client, slow or idle, holds no thread: it holds a socket and a timer.
// Each request's headers and body share one deadline, sizes are checked as the bytes arrive (declared lengths
// and chunks alike), and past the connection cap the connection idle the longest is the one closed.
class HttpFront
{
public:
    // Runs on a loop's thread for every well-formed request within the limits. A HEAD request is answered
    // with the headers of the reply the handler gives (its length included) and no body.
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // Answers a request the front refused (400 malformed, 413 too large, 431 headers too large); `path` is
    // empty when the request line itself could not be read.
    using Refusal = std::function<HttpReply(std::string_view path, int status)>;
    // Takes a request that asks for a protocol upgrade, with its connection (none: such requests go to the
    // handler like any other).
    using Upgrade = std::function<void(UpgradeRequest&& request)>;

    HttpFront(FrontLimits limits, Handler handler, Refusal refusal, Upgrade upgrade = {});
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    int bind(const std::string& host, int port); // port 0 picks a free one; returns the port, or -1
    void run();                                  // serves until stop()
    void stop();                                 // from any thread
    void stopOnSignals();                        // SIGINT and SIGTERM call stop()

    std::size_t openConnections() const;
    std::size_t idleConnections() const; // waiting for a request: the ones the cap may close

private:
    std::unique_ptr<FrontState> m_state;
};

} // namespace anvilserver
