#include "ServerRequest.h"

#include <algorithm>
#include <cstdio>

#include "GameSettings.h"
#include "UserData.h"
#include "urlstring.h"

using namespace engine;

RequestBody RequestBody::forPlayer(bool withGuestId)
{
    UserData* user = UserData::getInstance();
    RequestBody body;
    body.add("useridx", static_cast<int>(user->m_nUserIdx));
    if (withGuestId)
        body.add("guestidx", user->m_strGuestId);
    return body;
}

RequestBody& RequestBody::field(const char* name, const std::string& value)
{
    if (!m_text.empty())
        m_text += '&';
    m_text += name;
    m_text += '=';
    m_text += value;
    return *this;
}

RequestBody& RequestBody::add(const char* name, int value)
{
    return field(name, std::to_string(value));
}

RequestBody& RequestBody::add(const char* name, long long value)
{
    return field(name, std::to_string(value));
}

RequestBody& RequestBody::add(const char* name, const std::string& value)
{
    return field(name, value);
}

RequestBody& RequestBody::addEncoded(const char* name, const std::string& value)
{
    return field(name, urlstring::urlEncode(value));
}

namespace ServerRequest {

std::string urlFor(const char* path)
{
    return "http://" + GameSettings::getInstance().gameServer + "/ancrx_service" + path;
}

HttpRequest* makeRequest(const char* path, const char* tag, const RequestBody& body)
{
    auto* request = new HttpRequest();
    request->autorelease();
    request->setUrl(urlFor(path));
    request->setRequestType(HttpRequest::Type::Post);
    request->setRequestData(body.str().data(), body.str().size());
    request->setTag(tag);
    // No reply of the game comes near the limit; a longer one is cut off as it arrives.
    request->setMaxResponseBytes(kMaxReplyBytes);
    return request;
}

void send(HttpRequest* request)
{
    HttpClient* client = HttpClient::getInstance();
    const GameSettings& settings = GameSettings::getInstance();
    client->setTimeoutForConnect(settings.httpConnectTimeoutSeconds);
    client->setTimeoutForRead(settings.httpTotalTimeoutSeconds);
    client->send(request);
}

void postWithoutCompletion(const char* path, const char* tag, const RequestBody& body)
{
    send(makeRequest(path, tag, body));
}

} // namespace ServerRequest

bool ServerReply::applyUserDocument()
{
    return UserData::getInstance()->ReadUserDocument(doc, false);
}

ServerReply judgeReply(const HttpResponse* response, ReplyFormat format,
                       std::initializer_list<int> endpointCodes)
{
    if (!response || !response->isSucceeded() || response->getResponseData().empty())
        return ServerReply();
    const std::vector<char>& data = response->getResponseData();
    return judgeReplyBody(data.data(), data.size(), format, endpointCodes);
}

ServerReply judgeReplyBody(const char* body, std::size_t length, ReplyFormat format,
                           std::initializer_list<int> endpointCodes)
{
    ServerReply reply;
    reply.status = ServerReply::Status::Malformed;
    if (!body || length > kMaxReplyBytes)
        return reply;
    std::string text(body, length);
    if (format == ReplyFormat::Encoded && !urlstring::tryUrlDecode(text, text))
        return reply;
    // One broken character in a name must not lose the whole reply; broken
    // bytes outside a string still break the structure.
    text = replaceInvalidUtf8(text);
    // Iterative parsing: a deeply nested reply must not exhaust the stack.
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    reply.doc.Parse<kFlags>(text.c_str(), text.size());
    if (reply.doc.HasParseError() || !reply.doc.IsObject())
        return reply;

    reply.status = ServerReply::Status::NoResult;
    auto result = reply.doc.FindMember("result");
    if (result == reply.doc.MemberEnd() || !result->value.IsInt())
        return reply;
    reply.result = result->value.GetInt();
    bool known = reply.result == 100 ||
                 std::find(endpointCodes.begin(), endpointCodes.end(), reply.result) != endpointCodes.end();
    reply.status = known ? ServerReply::Status::Accepted : ServerReply::Status::UnknownResult;
    return reply;
}
