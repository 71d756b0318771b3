#include "engine/platform/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "engine/base/EngineThread.h"
#include "engine/base/Log.h"

namespace engine {

namespace {

// What the network thread needs of a request, copied on the engine thread so
// that the network thread never touches a Ref (their counts are not atomic).
struct Transfer
{
    HttpExchange exchange; // the request's part: number, type, url, body
    std::vector<std::string> headers;
    long connectTimeout = 0;
    long totalTimeout = 0;
    size_t maxBodyBytes = 0; // 0: no limit
};

// Numbers are unique for the process, so a completion that arrives after the
// client was destroyed and created again cannot be taken for a new request.
std::atomic<unsigned long long> g_nextNumber{1};

HttpClient* g_instance = nullptr;

// Sent and not yet handed to the engine thread (or dropped by a shutdown).
std::atomic<int> g_underWay{0};

// The host's side of the answers, shared by the engine thread, the network
// thread and the host's threads.
struct HostSide
{
    std::mutex mutex;
    HttpAnswers mode = HttpAnswers::Live;
    std::vector<HttpExchange> held;                     // Held: answered, not yet released
    std::map<unsigned long long, HttpExchange> waiting; // Scripted: sent, not yet answered
};

HostSide& hostSide()
{
    // Never destroyed: host threads (the JVM's) may still call while the
    // process exits, after static destructors have run.
    static HostSide* const side = new HostSide;
    return *side;
}

// One cookie store for the process, shared by every handle the client makes.
std::mutex g_shareMutex;

CURLSH* cookieShare()
{
    static CURLSH* share = [] {
        CURLSH* handle = curl_share_init();
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(
            handle, CURLSHOPT_LOCKFUNC,
            +[](CURL*, curl_lock_data, curl_lock_access, void*) { g_shareMutex.lock(); });
        curl_share_setopt(
            handle, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data, void*) { g_shareMutex.unlock(); });
        return handle;
    }();
    return share;
}

// Where the network thread collects a reply's body.
struct BodySink
{
    std::vector<char>& body;
    size_t limit; // 0: no limit
    bool tooLarge = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* userdata)
{
    auto* sink = static_cast<BodySink*>(userdata);
    const size_t bytes = size * count;
    if (sink->limit && sink->body.size() + bytes > sink->limit) {
        // Taking fewer bytes than offered makes libcurl abort the transfer.
        sink->tooLarge = true;
        return 0;
    }
    sink->body.insert(sink->body.end(), data, data + bytes);
    return bytes;
}

} // namespace

struct HttpClient::Impl
{
    struct Pending
    {
        unsigned long long number;
        RefPtr<HttpRequest> request;
    };

    // Engine thread only: requests sent and not yet completed, in order.
    std::deque<Pending> pending;

    // Shared with the network thread, under `mutex`.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Transfer> queue;
    std::atomic<bool> stopping{false};

    std::thread thread;

    Impl() : thread([this] { run(); }) {}

    ~Impl()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    void run()
    {
        CURL* curl = curl_easy_init();
        while (auto transfer = next()) {
            perform(curl, *transfer);
            if (stopping)
                break;
            {
                std::lock_guard lock(hostSide().mutex);
                if (hostSide().mode == HttpAnswers::Held) {
                    hostSide().held.push_back(std::move(transfer->exchange));
                    continue; // under way until the host releases it
                }
            }
            queueCompletion(std::move(transfer->exchange));
            --g_underWay; // only once its completion waits for the next frame
        }
        curl_easy_cleanup(curl);
    }

    std::optional<Transfer> next()
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping)
            return std::nullopt;
        Transfer transfer = std::move(queue.front());
        queue.pop_front();
        return transfer;
    }

    // Fills the answer part of the transfer's exchange.
    void perform(CURL* curl, Transfer& transfer)
    {
        HttpExchange& exchange = transfer.exchange;
        // Resetting keeps the handle's connections and the shared cookies.
        curl_easy_reset(curl);
        char errorText[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_URL, exchange.url.c_str());
        curl_easy_setopt(curl, CURLOPT_SHARE, cookieShare());
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // turns the cookie engine on
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, transfer.connectTimeout);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, transfer.totalTimeout);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        BodySink sink{exchange.body, transfer.maxBodyBytes};
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        if (transfer.maxBodyBytes) // refused at once when the length is announced
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.maxBodyBytes));
        // The progress callback lets a shutdown abort a transfer under way.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(
            curl, CURLOPT_XFERINFOFUNCTION,
            +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                return static_cast<Impl*>(self)->stopping ? 1 : 0;
            });
        if (exchange.type == HttpRequest::Type::Post) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(exchange.sent.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, exchange.sent.empty() ? "" : exchange.sent.data());
        } else {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        }
        curl_slist* headers = nullptr;
        for (const auto& header : transfer.headers)
            headers = curl_slist_append(headers, header.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

        CURLcode result = curl_easy_perform(curl);
        curl_slist_free_all(headers);

        if (result == CURLE_FILESIZE_EXCEEDED || sink.tooLarge) {
            exchange.body.clear();
            exchange.error = "reply larger than " + std::to_string(transfer.maxBodyBytes) + " bytes";
            return;
        }
        if (result != CURLE_OK) {
            exchange.error = errorText[0] ? errorText : curl_easy_strerror(result);
            return;
        }
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.code);
        if (exchange.code < 200 || exchange.code > 299)
            exchange.error = "HTTP status " + std::to_string(exchange.code);
    }

    // The completion of `exchange` runs at the start of the next frame (any thread).
    static void queueCompletion(HttpExchange exchange)
    {
        runOnEngineThread([exchange = std::move(exchange)]() mutable {
            if (g_instance)
                g_instance->m_impl->finish(g_instance, exchange);
        });
    }

    void finish(HttpClient* client, HttpExchange& exchange)
    {
        // Anything not pending belongs to a client since destroyed.
        auto found = std::find_if(pending.begin(), pending.end(),
                                  [&](const Pending& p) { return p.number == exchange.number; });
        if (found == pending.end())
            return;
        RefPtr<HttpRequest> request = std::move(found->request);
        pending.erase(found);

        auto* response = new HttpResponse(request.get());
        // An answer arrived (code) and was a success (no error).
        response->setSucceeded(exchange.code != 0 && exchange.error.empty());
        response->setResponseCode(exchange.code);
        response->setResponseData(std::move(exchange.body));
        response->setErrorBuffer(std::move(exchange.error));
        request->complete(client, response);
        response->release();
    }
};

HttpClient* HttpClient::getInstance()
{
    if (!g_instance)
        g_instance = new HttpClient();
    return g_instance;
}

void HttpClient::destroyInstance()
{
    delete std::exchange(g_instance, nullptr);
    // What the destroyed client left is dropped with it.
    std::lock_guard lock(hostSide().mutex);
    hostSide().held.clear();
    hostSide().waiting.clear();
    g_underWay = 0;
}

HttpClient::HttpClient()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        log("HttpClient: libcurl failed to initialise");
    m_impl = std::make_unique<Impl>();
}

HttpClient::~HttpClient() = default;

int HttpClient::transfersUnderWay()
{
    return g_underWay.load();
}

void HttpClient::send(HttpRequest* request)
{
    if (!request) {
        log("HttpClient::send: null request ignored");
        return;
    }
    Transfer transfer;
    HttpExchange& exchange = transfer.exchange;
    exchange.number = g_nextNumber++;
    exchange.type = request->getRequestType();
    exchange.url = request->getUrl();
    exchange.sent = request->getRequestData();
    transfer.headers = request->getHeaders();
    transfer.connectTimeout = m_connectTimeout;
    transfer.totalTimeout = m_readTimeout;
    transfer.maxBodyBytes = request->getMaxResponseBytes();
    m_impl->pending.push_back({exchange.number, request});
    {
        std::lock_guard lock(hostSide().mutex);
        if (hostSide().mode == HttpAnswers::Scripted) {
            hostSide().waiting.emplace(exchange.number, std::move(exchange));
            return;
        }
    }
    ++g_underWay;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->queue.push_back(std::move(transfer));
    }
    m_impl->wake.notify_one();
}

void HttpClient::setAnswers(HttpAnswers answers)
{
    std::lock_guard lock(hostSide().mutex);
    hostSide().mode = answers;
}

std::vector<HttpExchange> HttpClient::releaseHeldAnswers()
{
    std::vector<HttpExchange> released;
    {
        std::lock_guard lock(hostSide().mutex);
        released.swap(hostSide().held);
    }
    for (const HttpExchange& exchange : released) {
        Impl::queueCompletion(exchange);
        --g_underWay;
    }
    return released;
}

std::optional<HttpExchange> HttpClient::waitingRequest(unsigned long long number)
{
    std::lock_guard lock(hostSide().mutex);
    auto found = hostSide().waiting.find(number);
    if (found == hostSide().waiting.end())
        return std::nullopt;
    return found->second;
}

bool HttpClient::answer(unsigned long long number, long code, std::vector<char> body, std::string error)
{
    HttpExchange exchange;
    {
        std::lock_guard lock(hostSide().mutex);
        auto found = hostSide().waiting.find(number);
        if (found == hostSide().waiting.end())
            return false;
        exchange = std::move(found->second);
        hostSide().waiting.erase(found);
    }
    exchange.code = code;
    exchange.body = std::move(body);
    exchange.error = code == 0 && error.empty() ? "no answer" : std::move(error);
    Impl::queueCompletion(std::move(exchange));
    return true;
}

unsigned long long HttpClient::requestsSent()
{
    return g_nextNumber.load() - 1;
}

} // namespace engine
