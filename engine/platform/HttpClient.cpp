#include "engine/platform/HttpClient.h"

#include <atomic>
#include <condition_variable>
#include <deque>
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
    unsigned long long id = 0;
    std::string url;
    HttpRequest::Type type = HttpRequest::Type::Get;
    std::vector<char> body;
    std::vector<std::string> headers;
    long connectTimeout = 0;
    long totalTimeout = 0;
    size_t maxBodyBytes = 0; // 0: no limit
};

struct Outcome
{
    bool finished = false; // the exchange completed (any status)
    long code = 0;
    std::vector<char> body;
    std::string error;
};

// Ids are unique for the process, so a completion that arrives after the
// client was destroyed and created again cannot be taken for a new request.
std::atomic<unsigned long long> g_nextId{1};

HttpClient* g_instance = nullptr;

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
        unsigned long long id;
        RefPtr<HttpRequest> request;
    };

    // Engine thread only: requests sent and not yet completed, in order.
    std::deque<Pending> pending;

    // Shared with the network thread, under `mutex`.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Transfer> queue;
    std::atomic<bool> stopping{false};
    // Sent and not yet handed to the engine thread (or dropped by a shutdown).
    std::atomic<int> underWay{0};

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
            Outcome outcome = perform(curl, *transfer);
            if (stopping)
                break;
            unsigned long long id = transfer->id;
            runOnEngineThread([id, outcome = std::move(outcome)]() mutable {
                if (g_instance)
                    g_instance->m_impl->finish(g_instance, id, outcome);
            });
            --underWay; // only once its completion waits for the next frame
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

    Outcome perform(CURL* curl, const Transfer& transfer)
    {
        // Resetting keeps the handle's connections and the shared cookies.
        curl_easy_reset(curl);
        Outcome outcome;
        char errorText[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_URL, transfer.url.c_str());
        curl_easy_setopt(curl, CURLOPT_SHARE, cookieShare());
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // turns the cookie engine on
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, transfer.connectTimeout);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, transfer.totalTimeout);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        BodySink sink{outcome.body, transfer.maxBodyBytes};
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
        if (transfer.type == HttpRequest::Type::Post) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(transfer.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, transfer.body.empty() ? "" : transfer.body.data());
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
            outcome.body.clear();
            outcome.error = "reply larger than " + std::to_string(transfer.maxBodyBytes) + " bytes";
            return outcome;
        }
        if (result != CURLE_OK) {
            outcome.error = errorText[0] ? errorText : curl_easy_strerror(result);
            return outcome;
        }
        outcome.finished = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.code);
        if (outcome.code < 200 || outcome.code > 299)
            outcome.error = "HTTP status " + std::to_string(outcome.code);
        return outcome;
    }

    void finish(HttpClient* client, unsigned long long id, Outcome& outcome)
    {
        // Transfers are served in order, so the answer is for the oldest
        // pending request; anything else belongs to a client since destroyed.
        if (pending.empty() || pending.front().id != id)
            return;
        RefPtr<HttpRequest> request = std::move(pending.front().request);
        pending.pop_front();

        auto* response = new HttpResponse(request.get());
        response->setSucceeded(outcome.finished && outcome.error.empty());
        response->setResponseCode(outcome.code);
        response->setResponseData(std::move(outcome.body));
        response->setErrorBuffer(std::move(outcome.error));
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
    return g_instance ? g_instance->m_impl->underWay.load() : 0;
}

void HttpClient::send(HttpRequest* request)
{
    if (!request) {
        log("HttpClient::send: null request ignored");
        return;
    }
    Transfer transfer;
    transfer.id = g_nextId++;
    transfer.url = request->getUrl();
    transfer.type = request->getRequestType();
    transfer.body = request->getRequestData();
    transfer.headers = request->getHeaders();
    transfer.connectTimeout = m_connectTimeout;
    transfer.totalTimeout = m_readTimeout;
    transfer.maxBodyBytes = request->getMaxResponseBytes();
    m_impl->pending.push_back({transfer.id, request});
    ++m_impl->underWay;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->queue.push_back(std::move(transfer));
    }
    m_impl->wake.notify_one();
}

} // namespace engine
