#pragma once

#include <concepts>
#include <initializer_list>
#include <string>

#include <rapidjson/document.h>

#include "engine/platform/HttpClient.h"

// How every screen talks to the game server: a form-encoded POST to
// "http://" + server + "/ancrx_service" + path, answered on the engine thread.

// The form body, built field by field in the order the endpoint expects.
class RequestBody
{
public:
    // "useridx=" + the player's index, then "&guestidx=" + the guest id unless left out.
    static RequestBody forPlayer(bool withGuestId = true);

    RequestBody& add(const char* name, int value);
    RequestBody& add(const char* name, long long value);
    // The value as it is.
    RequestBody& add(const char* name, const std::string& value);
    // The value percent-encoded.
    RequestBody& addEncoded(const char* name, const std::string& value);

    const std::string& str() const { return m_text; }

private:
    RequestBody& field(const char* name, const std::string& value);
    std::string m_text;
};

namespace ServerRequest {

// The full address of an endpoint path such as "/upgrade.php".
std::string urlFor(const char* path);

// Posts the body; `completion` of `target` receives the answer (the request
// keeps the target alive until then).
engine::HttpRequest* makeRequest(const char* path, const char* tag, const RequestBody& body);
void send(engine::HttpRequest* request);

template <class Target, class Owner>
requires std::derived_from<Target, engine::Ref> && std::derived_from<Target, Owner>
void post(const char* path, const char* tag, const RequestBody& body, Target* target,
          void (Owner::*completion)(engine::HttpClient*, engine::HttpResponse*))
{
    engine::HttpRequest* request = makeRequest(path, tag, body);
    request->setResponseCallback(target, completion);
    send(request);
}

// A request whose answer nobody reads.
void postWithoutCompletion(const char* path, const char* tag, const RequestBody& body);

} // namespace ServerRequest

// A judged reply. Replies are percent-encoded JSON, except the endpoints that
// answer in plain JSON.
enum class ReplyFormat
{
    Encoded,
    PlainJson
};

struct ServerReply
{
    enum class Status
    {
        TransportFailed, // no response, not a success, or an empty body
        Malformed,       // too large, a malformed escape, not UTF-8 or not JSON
        NoResult,        // "result" missing or not an int
        UnknownResult,   // a result other than 100 and the endpoint's own codes
        Accepted,        // 100 or one of the endpoint's own codes
    };

    Status status = Status::TransportFailed;
    int result = 0;
    rapidjson::Document doc;

    bool accepted() const { return status == Status::Accepted; }
    bool isSuccess() const { return accepted() && result == 100; }
    // Applies the reply's player document to the record (after the result was judged).
    bool applyUserDocument();
};

// Replies larger than this are refused rather than parsed.
inline constexpr std::size_t kMaxReplyBytes = 1 << 20;

// Judges a response: transport, decoding, parsing, then "result" against 100
// and `endpointCodes`. Applies nothing.
ServerReply judgeReply(const engine::HttpResponse* response, ReplyFormat format,
                       std::initializer_list<int> endpointCodes = {});
// The same for body bytes already received (never TransportFailed).
ServerReply judgeReplyBody(const char* body, std::size_t length, ReplyFormat format,
                           std::initializer_list<int> endpointCodes = {});
