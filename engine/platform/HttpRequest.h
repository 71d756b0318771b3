#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"

namespace engine {

class HttpClient;
class HttpResponse;

// One HTTP request. Configure it on the engine thread, hand it to
// `HttpClient::send`, then drop your own reference: the client keeps the
// request, and the request keeps its target, until the completion has run.
class HttpRequest : public Ref
{
public:
    enum class Type
    {
        Get,
        Post
    };
    using Callback = std::function<void(HttpClient*, HttpResponse*)>;

    void setUrl(std::string url) { m_url = std::move(url); }
    const std::string& getUrl() const { return m_url; }

    void setRequestType(Type type) { m_type = type; }
    Type getRequestType() const { return m_type; }

    // The body of a POST, taken byte for byte (it may hold zero bytes).
    void setRequestData(const char* data, size_t length) { m_data.assign(data, data + length); }
    const std::vector<char>& getRequestData() const { return m_data; }

    // Extra header lines such as "Content-Type: text/plain".
    void setHeaders(std::vector<std::string> headers) { m_headers = std::move(headers); }
    const std::vector<std::string>& getHeaders() const { return m_headers; }

    // The largest reply body taken, in bytes; a longer reply is cut off while
    // it arrives and the request fails. 0: no limit.
    void setMaxResponseBytes(size_t bytes) { m_maxResponseBytes = bytes; }
    size_t getMaxResponseBytes() const { return m_maxResponseBytes; }

    // A short name for logs and for the completion to tell requests apart.
    void setTag(std::string tag) { m_tag = std::move(tag); }
    const std::string& getTag() const { return m_tag; }

    // The completion is a member function of `target`; the request retains the
    // target until the completion has run, so a screen closed meanwhile stays
    // alive for its answer.
    template <class Target, class Owner>
    requires std::derived_from<Target, Ref> && std::derived_from<Target, Owner>
    void setResponseCallback(Target* target, void (Owner::*method)(HttpClient*, HttpResponse*))
    {
        m_target = target;
        if (!target || !method) {
            m_callback = nullptr;
            return;
        }
        m_callback = [target, method](HttpClient* client, HttpResponse* response) {
            (static_cast<Owner*>(target)->*method)(client, response);
        };
    }

    // A completion with no target to keep alive.
    void setResponseCallback(Callback callback)
    {
        m_target.reset();
        m_callback = std::move(callback);
    }

    Ref* getTarget() const { return m_target.get(); }

private:
    friend class HttpClient;

    // Runs the completion once, then lets go of the target.
    void complete(HttpClient* client, HttpResponse* response);

    std::string m_url;
    Type m_type = Type::Get;
    std::vector<char> m_data;
    std::vector<std::string> m_headers;
    std::string m_tag;
    size_t m_maxResponseBytes = 0;
    RefPtr<Ref> m_target;
    Callback m_callback;
};

} // namespace engine
