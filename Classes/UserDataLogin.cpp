// The login: the record sends the player's identity to "/userinfo.php" and
// the reply decides whether the game may go on (version gate, account check)
// and refills the record. The title screen follows it through the flags
// m_bLoginDone, m_bLoginFailed and m_bUpdateRequired.
#include <string>
#include <tuple>

#include "Native.h"
#include "ServerRequest.h"
#include "UserData.h"

namespace {

constexpr int kClientMajor = 1;
constexpr int kClientMinor = 0;
constexpr int kClientBuild = 0;

constexpr int kResultNoDocument = 900;
constexpr int kResultUpdateRequired = 910;
// Documents of this version and older are not applied.
constexpr int kOldestIgnoredDocument = 2;
// What a document says when it knows no guest id or no Google Play id.
constexpr const char* kNoId = "EMPTY";

int intOrZero(const rapidjson::Value& object, const char* key)
{
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

bool hasInt(const rapidjson::Value& object, const char* key)
{
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsInt();
}

std::string idOf(const rapidjson::Value& object, const char* key)
{
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsString())
        return kNoId;
    return {it->value.GetString(), it->value.GetStringLength()};
}

// The server's client version, compared component by component, is newer than ours.
bool serverVersionIsNewer(const rapidjson::Value& u)
{
    // Without a minor version the major one does not count either.
    const int major = hasInt(u, "vern") ? intOrZero(u, "verm") : 0;
    return std::tuple(major, intOrZero(u, "vern"), intOrZero(u, "verb")) >
           std::tuple(kClientMajor, kClientMinor, kClientBuild);
}

} // namespace

void UserData::RequestDownloadSave()
{
    m_bLoginDone = false;
    m_bLoginFailed = false;
    m_bUpdateRequired = false;
    m_strGuestId = Native::getGuestKey();
    m_strUserId = Native::getGooglePlayUserId();
    const std::string key = simpleEncrypt(m_strUserId);
    m_strUserName.clear();

    RequestBody body;
    body.add("userid", m_strUserId)
        .add("useridx", static_cast<int>(m_nUserIdx))
        .add("guestid", m_strGuestId)
        .addEncoded("key", key)
        .add("usertype", Native::GetClientType());
    if (!m_bMojiseActive)
        body.add("mojise", 1);
    body.add("verm", kClientMajor)
        .add("vern", kClientMinor)
        .add("verb", kClientBuild)
        .addEncoded("pushkey", Native::getPushKey())
        .add("pushenabled", m_bPushEnable ? 1 : 0);
    // No overlay and no pending flag: the title screen watches the login flags.
    ServerRequest::post("/userinfo.php", "userinfo", body, this, &UserData::OnDownloadCompleted);
}

void UserData::OnDownloadCompleted(engine::HttpClient*, engine::HttpResponse* response)
{
    using Status = ServerReply::Status;
    ServerReply reply =
        judgeReply(response, ReplyFormat::Encoded, {kResultNoDocument, kResultUpdateRequired});
    m_bLoginDone = true;
    switch (reply.status) {
    case Status::TransportFailed:
    case Status::Malformed:
        m_bLoginFailed = true;
        m_bUpdateRequired = false;
        return;
    case Status::NoResult:
    case Status::UnknownResult:
        m_bLoginFailed = true;
        return;
    case Status::Accepted:
        break;
    }
    if (reply.result == kResultNoDocument || reply.result == kResultUpdateRequired) {
        m_bLoginFailed = false;
        m_bUpdateRequired = reply.result == kResultUpdateRequired;
        return;
    }

    auto found = reply.doc.FindMember("UserData");
    if (found == reply.doc.MemberEnd() || !found->value.IsObject())
        return;
    const rapidjson::Value& u = found->value;
    if (hasInt(u, "verb") && serverVersionIsNewer(u)) {
        m_bUpdateRequired = true;
        return;
    }
    if (intOrZero(u, "version") <= kOldestIgnoredDocument)
        return;

    const std::string guestId = idOf(u, "guestid");
    const std::string userId = idOf(u, "userid");
    m_strGuestId = Native::getGuestKey();
    m_strUserId = Native::getGooglePlayUserId();
    // A document of another device and another account is not this player's.
    if (guestId != kNoId && userId != kNoId && guestId != m_strGuestId && userId != m_strUserId)
        return;
    ReadUserDocument(reply.doc, false);
    SaveUserData(false);
}
