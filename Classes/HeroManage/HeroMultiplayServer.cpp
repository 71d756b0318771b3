// The multiplayer game on the game server, all through "/multiplay.php": the
// master creates the game, polls until everyone has checked in, reports the
// hits and damage and receives the winners; the others check in and close.
// No request here tests the pending flag, shows the overlay or shows an error.

#include "HeroMultiplay.h"

#include <cstdio>

#include "Native.h"
#include "ServerRequest.h"
#include "UserData.h"
#include "urlstring.h"

#include "engine/base/Log.h"

using namespace engine;

namespace {

constexpr const char* kPath = "/multiplay.php";
constexpr const char* kCreateTag = "mpgame create";
constexpr const char* kOtherTag = "ranking";
constexpr const char* kEndTag = "Multiplay Result";

enum RequestType
{
    kCreate = 100,
    kCheckResult = 120,
    kEnd = 130,
    kCheckin = 200,
    kClose = 400,
};

constexpr float kCheckinDelay = 0.3f;
constexpr float kEndDelay = 0.5f;
constexpr float kCloseDelay = 0.5f;
constexpr float kPollSeconds = 1;
constexpr float kMasterExitSeconds = 15;
constexpr float kOtherExitSecondsWhileReady = 5;

// A member's value when it is present as an int; `fallback` otherwise.
int intMember(const rapidjson::Value& doc, const char* key, int fallback)
{
    auto found = doc.FindMember(key);
    return found != doc.MemberEnd() && found->value.IsInt() ? found->value.GetInt() : fallback;
}

int64_t int64Member(const rapidjson::Value& doc, const char* key, int64_t fallback)
{
    auto found = doc.FindMember(key);
    return found != doc.MemberEnd() && found->value.IsInt64() ? found->value.GetInt64() : fallback;
}

// The reply parsed, whatever its "result" says.
bool parsed(const ServerReply& reply)
{
    return reply.status != ServerReply::Status::TransportFailed &&
           reply.status != ServerReply::Status::Malformed;
}

// The reply's text, percent-decoded where it can be, for the log.
std::string decodedBody(const HttpResponse* response)
{
    const std::vector<char>& data = response->getResponseData();
    std::string text(data.begin(), data.end());
    urlstring::tryUrlDecode(text, text);
    return text;
}

// "&u1mid=…", "&hit1=…": the key of player line k (1–4).
std::string lineKey(const char* name, int k)
{
    char key[16];
    std::snprintf(key, sizeof key, name, k);
    return key;
}

} // namespace

void HeroMultiplay::RequestMultiplayCreate()
{
    RequestBody body = RequestBody::forPlayer(false);
    body.add("type", kCreate);
    for (int s = 0; s < kMpSlots; ++s)
        if (m_MpPlayers[s].mpidx > 0)
            body.addEncoded(lineKey("u%dmid", s + 1).c_str(), m_MpPlayers[s].mpid);
    body.add("itemuse", static_cast<int>(UserData::getInstance()->m_nMultiplayItem));
    m_screen.post(kPath, kCreateTag, body, this, &HeroMultiplay::OnMultiplayCreateCompleted);
}

void HeroMultiplay::OnMultiplayCreateCompleted(HttpClient*, HttpResponse* response)
{
    ServerReply reply = judgeReply(response, ReplyFormat::Encoded);
    if (!parsed(reply))
        return;
    m_nMpGameId = intMember(reply.doc, "gameid", m_nMpGameId);
    m_nMpMobAttr = intMember(reply.doc, "mobattr", m_nMpMobAttr);
    m_nMpMobImage = intMember(reply.doc, "mobimg", m_nMpMobImage);
    if (!reply.isSuccess())
        return;
    Native::sendGooglePlayMPmsg(
        RoomMessage::gameCreated(m_MpPlayers[0].mpid, m_nMpGameId, m_nMpMobAttr, m_nMpMobImage).c_str());
    reserveCreateMultiplayEnemy(m_nMpMobImage);
}

// Check-in --------------------------------------------------------------------------

void HeroMultiplay::reserveRequestMultiplayCheckin()
{
    m_screen.scheduleOnce(this, &HeroMultiplay::scheduledRequestMultiplayCheckin, kCheckinDelay);
}

void HeroMultiplay::scheduledRequestMultiplayCheckin(float)
{
    m_screen.unschedule(this, &HeroMultiplay::scheduledRequestMultiplayCheckin);
    RequestMultiplayCheckin(-1);
}

void HeroMultiplay::RequestMultiplayCheckin(int userIdx)
{
    const UserData* user = UserData::getInstance();
    RequestBody body;
    body.add("useridx", userIdx >= 1 ? userIdx : static_cast<int>(user->m_nUserIdx));
    body.add("type", kCheckin)
        .add("gameid", m_nMpGameId)
        .add("itemuse", static_cast<int>(user->m_nMultiplayItem));
    m_screen.post(kPath, kOtherTag, body, this, &HeroMultiplay::OnMultiplayCheckinCompleted);
    log("send checkin");
    log("%s", body.str().c_str());
}

void HeroMultiplay::OnMultiplayCheckinCompleted(HttpClient*, HttpResponse* response)
{
    log("recv checkin");
    if (!response || !response->isSucceeded())
        return;
    ServerReply reply = judgeReply(response, ReplyFormat::Encoded);
    if (!parsed(reply)) {
        log("recv checkin - parse error (%s)", decodedBody(response).c_str());
        return;
    }
    m_MpPlayers[0].item = intMember(reply.doc, "useitem", m_MpPlayers[0].item);
    log("recv checkin - result : %d", intMember(reply.doc, "result", 0));
}

// Check result (the master's polling) ------------------------------------------------

void HeroMultiplay::RequestMultiplayCheckinResult()
{
    RequestBody body = RequestBody::forPlayer(false);
    body.add("type", kCheckResult).add("gameid", m_nMpGameId);
    m_screen.post(kPath, kCreateTag, body, this, &HeroMultiplay::OnMultiplayCheckResultCompleted);
    log("request checkin result");
}

void HeroMultiplay::OnMultiplayCheckResultCompleted(HttpClient*, HttpResponse* response)
{
    ServerReply reply = judgeReply(response, ReplyFormat::Encoded);
    if (!parsed(reply)) {
        m_fMpMasterTimer = kPollSeconds;
        return;
    }
    if (intMember(reply.doc, "result", 0) != 100) {
        m_fMpMasterTimer = kPollSeconds;
        log("request checkin result - not checked");
        return;
    }
    const int ready = intMember(reply.doc, "ready", 3);
    const int gameLength = intMember(reply.doc, "gamelen", 30);
    Native::sendGooglePlayMPmsg(
        RoomMessage::start(m_MpPlayers[0].mpid, m_nMpGameId, ready, gameLength).c_str());
    beginMultiplayReady(ready, gameLength);
    log("request checkin result - start");
}

void HeroMultiplay::beginMultiplayReady(int ready, int gameLength)
{
    m_fMpReady = static_cast<float>(ready);
    m_fMpTimeLeft = m_fMpGameLength = static_cast<float>(gameLength);
    m_nMpState = kMpReady;
    setGetoutButtonVisible(false);
    m_fMpExitTimer = m_bMpMaster ? kMasterExitSeconds : kOtherExitSecondsWhileReady;
}

// End (the master's report) ---------------------------------------------------------

void HeroMultiplay::reserveRequestMultiplayEnd()
{
    m_screen.scheduleOnce(this, &HeroMultiplay::scheduledRequestMultiplayEnd, kEndDelay);
}

void HeroMultiplay::scheduledRequestMultiplayEnd(float)
{
    m_screen.unschedule(this, &HeroMultiplay::scheduledRequestMultiplayEnd);
    RequestMultiplayEnd();
}

void HeroMultiplay::RequestMultiplayEnd()
{
    RequestBody body = RequestBody::forPlayer(false);
    body.add("type", kEnd).add("gameid", m_nMpGameId);
    for (int s = 0; s < kMpSlots; ++s) {
        const _MpPlayer& player = m_MpPlayers[s];
        if (player.mpidx <= 0)
            continue;
        const int k = s + 1;
        body.add(lineKey("hit%d", k).c_str(), player.hit).add(lineKey("dmg%d", k).c_str(), player.dmg);
        body.add(lineKey("check%d", k).c_str(),
                 RoomMessage::endCheck(player.mpidx, player.hit, player.dmg, m_nMpGameId));
    }
    m_screen.post(kPath, kEndTag, body, this, &HeroMultiplay::OnMultiplayEndCompleted);
    log("MultiplayEnd Send OK.");
}

void HeroMultiplay::OnMultiplayEndCompleted(HttpClient*, HttpResponse* response)
{
    log("MultiplayEnd End OK.");
    if (!response) {
        log("response null.");
        return;
    }
    if (!response->isSucceeded())
        return;
    ServerReply reply = judgeReply(response, ReplyFormat::Encoded);
    if (!parsed(reply)) {
        log("Parse Error %s", decodedBody(response).c_str());
        return;
    }
    const int64_t winners[3] = {int64Member(reply.doc, "winner1", 0), int64Member(reply.doc, "winner2", 0),
                                int64Member(reply.doc, "winner3", 0)};
    const int reward = intMember(reply.doc, "reward", 10000);
    reply.applyUserDocument();
    judgeMultiplayResult(winners[0], winners[1], winners[2], reward);
    Native::sendGooglePlayMPmsg(
        RoomMessage::result(m_MpPlayers[0].mpid, winners[0], winners[1], winners[2], reward).c_str());
    m_status.updateCoin(-1);
}

void HeroMultiplay::judgeMultiplayResult(int64_t winner1, int64_t winner2, int64_t winner3, int reward)
{
    if (m_pMpStatusLabel)
        m_pMpStatusLabel->setString("");
    const int64_t me = m_MpPlayers[0].mpidx;
    // 0 names no winner, so a player without an id never wins.
    if (me > 0 && (me == winner1 || me == winner2 || me == winner3)) {
        m_nMpReward = reward;
        reserveMultiplayWin();
    } else {
        reserveMultiplayLose();
    }
}

// Close (the others) -----------------------------------------------------------------

void HeroMultiplay::reserveRequestMultiplayClose()
{
    m_screen.scheduleOnce(this, &HeroMultiplay::scheduledRequestMultiplayClose, kCloseDelay);
}

void HeroMultiplay::scheduledRequestMultiplayClose(float)
{
    m_screen.unschedule(this, &HeroMultiplay::scheduledRequestMultiplayClose);
    RequestMultiplayClose();
}

void HeroMultiplay::RequestMultiplayClose()
{
    RequestBody body = RequestBody::forPlayer(false);
    body.add("type", kClose).add("gameid", m_nMpGameId);
    m_screen.post(kPath, kOtherTag, body, this, &HeroMultiplay::OnMultiplayCloseCompleted);
}

void HeroMultiplay::OnMultiplayCloseCompleted(HttpClient*, HttpResponse* response)
{
    ServerReply reply = judgeReply(response, ReplyFormat::Encoded);
    if (!parsed(reply))
        return;
    reply.applyUserDocument();
    m_status.updateCoin(-1);
}
