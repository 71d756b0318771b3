// The multiplayer room as this device sees it: the host's room events, the
// messages the players send each other, the election of the master, and the
// invitation pending at start.

#include "HeroMultiplay.h"

#include "Native.h"
#include "RoomMessageQueue.h"
#include "UserData.h"

#include "engine/base/Log.h"

using namespace engine;

namespace {

constexpr float kOpenDelay = 0.3f;
constexpr float kCloseDelay = 0.2f;
constexpr float kExitSeconds = 15;
constexpr float kOtherExitSecondsWhileStarting = 10;
// A joined player's id is longer than this.
constexpr size_t kShortestJoinedId = 5;
// How long an invitation pending at start may take to open its room before
// the main screen is given back.
constexpr float kInvitationAnswerSeconds = 10;

} // namespace

HeroMultiplay* HeroMultiplay::create(HeroScreen& screen, HeroStatus& status, HeroDialogs& dialogs,
                                     BattleStage& stage)
{
    auto* multiplay = new HeroMultiplay(screen, status, dialogs, stage);
    multiplay->autorelease();
    return multiplay;
}

// Room events --------------------------------------------------------------------

void HeroMultiplay::reserveOpenMultiplayMode(int count)
{
    endRoomWait(true);
    m_nMpState = kMpGathering;
    m_fMpExitTimer = kExitSeconds;
    m_nMpExpected = count;
    m_screen.scheduleOnce(this, &HeroMultiplay::scheduledOpenMultiplayMode, kOpenDelay);
}

void HeroMultiplay::scheduledOpenMultiplayMode(float)
{
    m_screen.unschedule(this, &HeroMultiplay::scheduledOpenMultiplayMode);
    openMultiplayMode(m_nMpExpected);
}

void HeroMultiplay::reserveCloseMultiplayMode()
{
    endRoomWait(false);
    m_screen.scheduleOnce(this, &HeroMultiplay::scheduledCloseMultiplayMode, kCloseDelay);
}

void HeroMultiplay::scheduledCloseMultiplayMode(float)
{
    m_screen.unschedule(this, &HeroMultiplay::scheduledCloseMultiplayMode);
    closeMultiplayMode();
}

void HeroMultiplay::openMultiplayFailed()
{
    m_screen.DisableLoadingOnTop();
    reserveCloseMultiplayMode();
}

// Messages -----------------------------------------------------------------------

void HeroMultiplay::drainRoomMessages()
{
    for (const std::string& message : RoomMessageQueue::getInstance().takeAll())
        recvMultiplayMessage({}, message);
}

void HeroMultiplay::recvMultiplayMessage(const std::string&, const std::string& message)
{
    std::optional<RoomMessage::Fields> fields = RoomMessage::parse(message);
    if (!fields)
        return;
    using Handler = void (HeroMultiplay::*)(const RoomMessage::Fields&);
    static constexpr std::pair<int, Handler> kHandlers[] = {
        {RoomMessage::kJoin, &HeroMultiplay::onMpJoin},
        {RoomMessage::kGameCreated, &HeroMultiplay::onMpGameCreated},
        {RoomMessage::kStart, &HeroMultiplay::onMpStart},
        {RoomMessage::kResult, &HeroMultiplay::onMpResult},
        {RoomMessage::kHit, &HeroMultiplay::onMpHit},
        {RoomMessage::kFinal, &HeroMultiplay::onMpHit},
    };
    for (auto [type, handler] : kHandlers) {
        if (type == fields->type) {
            (this->*handler)(*fields);
            return;
        }
    }
}

void HeroMultiplay::onMpJoin(const RoomMessage::Fields& message)
{
    _MpPlayer* slot = nullptr;
    for (_MpPlayer& player : m_MpPlayers)
        if (!slot && player.mpid == message.mpid)
            slot = &player;
    for (int s = 1; s < kMpSlots && !slot; ++s)
        if (m_MpPlayers[s].mpid.empty())
            slot = &m_MpPlayers[s];
    if (slot) {
        slot->name = message.name;
        slot->mpid = message.mpid;
        slot->mpidx = message.mpidx;
        slot->level = message.level;
        slot->win = message.win;
        slot->attr = message.attr;
        slot->item = message.item;
        slot->dmg = slot->hit = slot->hidx = slot->start = 0;
    }
    reserveUpdateMultiplayScreen();
    electMaster();
}

// Counts the joined players; once all have joined the game starts, the
// master creating it on the server.
void HeroMultiplay::electMaster()
{
    int joined = 0;
    bool master = true;
    for (int s = 0; s < kMpSlots; ++s) {
        const _MpPlayer& player = m_MpPlayers[s];
        if (player.mpid.size() <= kShortestJoinedId)
            continue;
        ++joined;
        if (player.mpidx <= 0)
            continue;
        if (s != 0 && player.mpidx < m_MpPlayers[0].mpidx)
            master = false;
        if (player.level > m_MpPlayers[m_nMpBestSlot].level)
            m_nMpBestSlot = s;
    }
    if (joined < m_nMpExpected)
        return;
    m_bMpMaster = master;
    m_nMpState = kMpStarting;
    setGetoutButtonVisible(false);
    m_fMpExitTimer = master ? kExitSeconds : kOtherExitSecondsWhileStarting;
    m_fMpMasterTimer = 1;
    if (master)
        RequestMultiplayCreate();
}

void HeroMultiplay::onMpGameCreated(const RoomMessage::Fields& message)
{
    m_nMpGameId = message.gameid;
    m_nMpMobAttr = message.attr;
    m_nMpMobImage = message.image;
    reserveRequestMultiplayCheckin();
    reserveCreateMultiplayEnemy(m_nMpMobImage);
}

void HeroMultiplay::onMpStart(const RoomMessage::Fields& message)
{
    beginMultiplayReady(message.ready, message.gamelen);
}

void HeroMultiplay::onMpResult(const RoomMessage::Fields& message)
{
    judgeMultiplayResult(message.winner1, message.winner2, message.winner3, message.reward);
    reserveRequestMultiplayClose();
}

// Hits count while playing, and after this device's own time is over until
// the master has sent the end: the others' clocks started a little later, and
// their last hits and final message arrive then.
bool HeroMultiplay::countsMpHits() const
{
    return m_nMpState == kMpPlaying || (m_nMpState == kMpFinishing && (!m_bMpMaster || m_fMpMasterTimer > 0));
}

void HeroMultiplay::onMpHit(const RoomMessage::Fields& message)
{
    if (!countsMpHits() || message.mpid.empty())
        return;
    _MpPlayer* slot = nullptr;
    for (_MpPlayer& player : m_MpPlayers)
        if (!slot && player.mpid == message.mpid)
            slot = &player;
    if (!slot)
        return;
    const std::string check = RoomMessage::hitCheck(slot->mpidx, message.hit, message.dmg, message.hidx,
                                                    static_cast<long>(message.start), m_nMpGameId);
    if (check == message.check) {
        if (slot->start == 0)
            slot->start = static_cast<int>(message.start);
        slot->dmg = message.dmg;
        slot->hit = message.hit;
        slot->hidx = message.hidx;
    }
    // An ended game is marked even when the check fails.
    if (message.type == RoomMessage::kFinal ||
        static_cast<double>(slot->start) + m_fMpGameLength <= static_cast<double>(message.start))
        slot->hit = kMpHitEnded;
    reserveUpdateMultiplayScreen();
}

void HeroMultiplay::sendMpHitMessage(int type)
{
    _MpPlayer& me = m_MpPlayers[0];
    const int now = UserData::getInstance()->getTime();
    if (type == RoomMessage::kHit)
        me.start = now;
    const std::string check = RoomMessage::hitCheck(me.mpidx, me.hit, me.dmg, me.hidx, now, m_nMpGameId);
    Native::sendGooglePlayMPmsg(RoomMessage::hit(type, me.mpid, me.dmg, me.hit, me.hidx, now, check).c_str());
}

void HeroMultiplay::fillOwnMpSlot()
{
    const UserData* user = UserData::getInstance();
    _MpPlayer& me = m_MpPlayers[0];
    me.name = user->m_strUserName;
    me.mpid = user->m_strMpId;
    me.mpidx = RoomMessage::idNumber(user->m_strMpId);
    me.level = user->m_nCacheGrade;
    me.win = user->m_nMultiplayWin;
    me.item = user->m_nMultiplayItem;
    me.attr = user->m_nCacheAttr;
    me.dmg = me.hit = me.hidx = me.start = 0;
}

// The invitation pending at start ------------------------------------------------

void HeroMultiplay::runInvitationSteps(float dt)
{
    if (m_fInvitationTimer > 0) {
        m_fInvitationTimer -= dt;
        if (m_fInvitationTimer > 0)
            return;
        Native::requestGooglePlayMPcheckInvitation();
        if (m_nMpState == kMpNone)
            m_fInvitationWait = kInvitationAnswerSeconds;
        return;
    }
    if (m_fInvitationWait <= 0)
        return;
    m_fInvitationWait -= dt;
    if (m_fInvitationWait <= 0)
        endInvitationWait("InvitationTimeout");
}

// No room came of the invitation: the main screen is the player's again and
// its start-up chain runs as after any other start.
void HeroMultiplay::endInvitationWait(const char* place)
{
    m_fInvitationWait = -1;
    m_screen.DisableLoadingOnTop();
    m_screen.releaseTouch(place);
    m_dialogs.showAppInstallInfo();
}
