// The browser's own requests (emscripten_fetch over XMLHttpRequest): the
// transport of a WebAssembly build. Single-threaded: requests start and
// answer on the engine thread, one at a time, and the answers are handed on
// like the network thread's.
#include "engine/platform/HttpTransport.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <cstring>
#include <deque>
#include <utility>

namespace engine {

namespace {

// Emscripten 3.1's emscripten_fetch_close frees a fetch in flight without
// aborting its XMLHttpRequest, whose handlers then write into the freed
// memory; aborting the request first leaves nothing behind (an aborted
// request reports no further event to the fetch).
EM_JS(void, anvilAbortFetch, (unsigned id), {
    var request = Fetch.xhrs[id - 1];
    if (request)
        request.abort();
});

class FetchTransport : public HttpTransport
{
public:
    explicit FetchTransport(Arrived arrived) : m_arrived(arrived) {}

    ~FetchTransport() override
    {
        m_queue.clear();
        closeCurrent();
    }

    void send(HttpTransfer transfer) override
    {
        m_queue.push_back(std::move(transfer));
        if (!m_current)
            startNext();
    }

private:
    void startNext()
    {
        if (m_queue.empty())
            return;
        m_active = std::move(m_queue.front());
        m_queue.pop_front();
        const HttpExchange& exchange = m_active.exchange;

        // "Name: value" lines as the name and value pairs the fetch takes, ended by a null.
        m_headerTexts.clear();
        for (const std::string& line : m_active.headers) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            m_headerTexts.push_back(line.substr(0, colon));
            m_headerTexts.push_back(std::move(value));
        }
        m_headerPointers.clear();
        for (const std::string& text : m_headerTexts)
            m_headerPointers.push_back(text.c_str());
        m_headerPointers.push_back(nullptr);

        emscripten_fetch_attr_t attributes;
        emscripten_fetch_attr_init(&attributes);
        std::strcpy(attributes.requestMethod, exchange.type == HttpRequest::Type::Post ? "POST" : "GET");
        attributes.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        attributes.timeoutMSecs = static_cast<unsigned long>(m_active.totalTimeout) * 1000;
        attributes.requestHeaders = m_headerPointers.size() > 1 ? m_headerPointers.data() : nullptr;
        if (exchange.type == HttpRequest::Type::Post) {
            attributes.requestData = exchange.sent.data();
            attributes.requestDataSize = exchange.sent.size();
        }
        attributes.userData = this;
        attributes.onsuccess = [](emscripten_fetch_t* fetch) { self(fetch)->answered(fetch); };
        attributes.onerror = [](emscripten_fetch_t* fetch) { self(fetch)->answered(fetch); };
        attributes.onprogress = [](emscripten_fetch_t* fetch) { self(fetch)->progressed(fetch); };
        m_started = emscripten_get_now();
        m_current = emscripten_fetch(&attributes, exchange.url.c_str());
    }

    static FetchTransport* self(emscripten_fetch_t* fetch)
    {
        return static_cast<FetchTransport*>(fetch->userData);
    }

    // The limit holds while the bytes arrive: a longer reply is abandoned as soon as it shows.
    void progressed(emscripten_fetch_t* fetch)
    {
        if (fetch != m_current)
            return;
        const size_t limit = m_active.maxBodyBytes;
        if (!limit || (fetch->dataOffset + fetch->numBytes <= limit && fetch->totalBytes <= limit))
            return;
        closeCurrent();
        HttpExchange exchange = std::move(m_active.exchange);
        exchange.error = replyTooLarge(limit);
        finish(std::move(exchange));
    }

    void answered(emscripten_fetch_t* fetch)
    {
        if (fetch != m_current) // one closed by us: it was answered already
            return;
        HttpExchange exchange = std::move(m_active.exchange);
        // Status 0: no answer came (refused, cut off, timed out). A browser
        // names no cause; the time taken tells a time-out from the rest.
        if (fetch->status == 0) {
            const double seconds = (emscripten_get_now() - m_started) / 1000;
            exchange.error = m_active.totalTimeout && seconds >= m_active.totalTimeout
                                 ? "no answer within " + std::to_string(m_active.totalTimeout) + " s"
                                 : "no answer (the connection failed or was cut off)";
        } else if (m_active.maxBodyBytes && fetch->numBytes > m_active.maxBodyBytes) {
            exchange.error = replyTooLarge(m_active.maxBodyBytes);
        } else {
            exchange.code = fetch->status;
            exchange.body.assign(fetch->data, fetch->data + fetch->numBytes);
            if (exchange.code < 200 || exchange.code > 299)
                exchange.error = httpStatusError(exchange.code);
        }
        closeCurrent();
        finish(std::move(exchange));
    }

    void closeCurrent()
    {
        emscripten_fetch_t* fetch = std::exchange(m_current, nullptr);
        if (!fetch)
            return;
        if (fetch->readyState != 4)
            anvilAbortFetch(fetch->id);
        emscripten_fetch_close(fetch);
    }

    void finish(HttpExchange exchange)
    {
        m_arrived(std::move(exchange));
        startNext();
    }

    const Arrived m_arrived;
    std::deque<HttpTransfer> m_queue;
    HttpTransfer m_active; // the transfer of m_current
    std::vector<std::string> m_headerTexts;
    std::vector<const char*> m_headerPointers;
    emscripten_fetch_t* m_current = nullptr;
    double m_started = 0; // milliseconds
};

} // namespace

// The browser keeps the page's cookies to itself (and sends them with the page's own connections).
std::string HttpClient::cookieHeader(const std::string&)
{
    return {};
}

std::unique_ptr<HttpTransport> HttpTransport::create(Arrived arrived)
{
    return std::make_unique<FetchTransport>(arrived);
}

} // namespace engine
