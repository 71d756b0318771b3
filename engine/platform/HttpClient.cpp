#include "engine/platform/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/EngineThread.h"
#include "engine/base/Log.h"
#include "engine/platform/HttpTransport.h"

namespace engine {

namespace {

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

} // namespace

std::string replyTooLarge(size_t maxBodyBytes)
{
    return "reply larger than " + std::to_string(maxBodyBytes) + " bytes";
}

std::string httpStatusError(long code)
{
    return "HTTP status " + std::to_string(code);
}

struct HttpClient::Impl
{
    struct Pending
    {
        unsigned long long number;
        RefPtr<HttpRequest> request;
    };

    // Engine thread only: requests sent and not yet completed, in order.
    std::deque<Pending> pending;

    std::unique_ptr<HttpTransport> transport = HttpTransport::create(arrived);

    // A transport's answer: held for the host, or queued for the next frame (any thread).
    static void arrived(HttpExchange exchange)
    {
        {
            std::lock_guard lock(hostSide().mutex);
            if (hostSide().mode == HttpAnswers::Held) {
                hostSide().held.push_back(std::move(exchange));
                return; // under way until the host releases it
            }
        }
        queueCompletion(std::move(exchange));
        --g_underWay; // only once its completion waits for the next frame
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

HttpClient::HttpClient() : m_impl(std::make_unique<Impl>())
{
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
    HttpTransfer transfer;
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
    m_impl->transport->send(std::move(transfer));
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
