// libcurl on one network thread: the desktop's transport.
#include "engine/platform/HttpTransport.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "engine/base/Log.h"

namespace engine {

namespace {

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

class CurlTransport : public HttpTransport
{
public:
    explicit CurlTransport(Arrived arrived) : m_arrived(arrived), m_thread([this] { run(); }) {}

    ~CurlTransport() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void send(HttpTransfer transfer) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(transfer));
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        CURL* curl = curl_easy_init();
        while (auto transfer = next()) {
            perform(curl, *transfer);
            if (m_stopping)
                break;
            m_arrived(std::move(transfer->exchange));
        }
        curl_easy_cleanup(curl);
    }

    std::optional<HttpTransfer> next()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return std::nullopt;
        HttpTransfer transfer = std::move(m_queue.front());
        m_queue.pop_front();
        return transfer;
    }

    // Fills the answer part of the transfer's exchange.
    void perform(CURL* curl, HttpTransfer& transfer)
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
                return static_cast<CurlTransport*>(self)->m_stopping ? 1 : 0;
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
            exchange.error = replyTooLarge(transfer.maxBodyBytes);
            return;
        }
        if (result != CURLE_OK) {
            exchange.error = errorText[0] ? errorText : curl_easy_strerror(result);
            return;
        }
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.code);
        if (exchange.code < 200 || exchange.code > 299)
            exchange.error = httpStatusError(exchange.code);
    }

    const Arrived m_arrived;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<HttpTransfer> m_queue;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread; // last: it starts on the members above
};

} // namespace

// libcurl lists its cookies in the Netscape file format: domain, subdomains, path, secure, expiry, name,
// value, tab-separated; a cookie set HttpOnly has its domain prefixed "#HttpOnly_".
std::string HttpClient::cookieHeader(const std::string& host)
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL* curl = initialised ? curl_easy_init() : nullptr;
    if (!curl)
        return {};
    curl_easy_setopt(curl, CURLOPT_SHARE, cookieShare());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_slist* cookies = nullptr;
    curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &cookies);
    std::string header;
    const long long now = static_cast<long long>(std::time(nullptr));
    for (curl_slist* line = cookies; line; line = line->next) {
        std::vector<std::string> fields;
        std::string text = line->data;
        for (size_t start = 0;;) {
            const size_t tab = text.find('\t', start);
            fields.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (fields.size() != 7)
            continue;
        std::string domain = fields[0];
        if (domain.starts_with("#HttpOnly_"))
            domain.erase(0, 10);
        const bool subdomains = fields[1] == "TRUE";
        if (!domain.empty() && domain.front() == '.')
            domain.erase(0, 1);
        const bool matches =
            domain == host || (subdomains && host.size() > domain.size() && host.ends_with("." + domain));
        const long long expires = std::atoll(fields[4].c_str());
        if (!matches || (expires != 0 && expires < now))
            continue;
        header += (header.empty() ? "" : "; ") + fields[5] + "=" + fields[6];
    }
    curl_slist_free_all(cookies);
    curl_easy_cleanup(curl);
    return header;
}

std::unique_ptr<HttpTransport> HttpTransport::create(Arrived arrived)
{
    // Before the network thread's first handle: libcurl's global set-up is not thread-safe.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        log("HttpClient: libcurl failed to initialise");
    return std::make_unique<CurlTransport>(arrived);
}

} // namespace engine
