// The way into a multiplayer room: the mode menu, and the three handlers that
// ask the host for a quick game, a game with friends or the invitation inbox.

#include "HeroMultiplay.h"

#include "GameSettings.h"
#include "MultiplayModeView.h"
#include "Native.h"
#include "RoomWaitView.h"

#include "engine/base/Log.h"

using namespace engine;

namespace {

constexpr int kTagModeMenu = 1014;
constexpr int kModeMenuZOrder = 3;
constexpr int kTagRoomWait = 1016;
constexpr int kRoomWaitZOrder = BaseLayer::kLoadingZOrder + 1;

} // namespace

void HeroMultiplay::onMultiplayButton()
{
    m_screen.m_bBattleLeft = false;
    MultiplayBox();
}

void HeroMultiplay::MultiplayBox()
{
    m_nMpState = kMpNone;
    m_nMpBestSlot = 0;
    for (_MpPlayer& player : m_MpPlayers) {
        player.mpid.clear();
        player.mpidx = -1;
        player.level = player.win = player.item = player.dmg = player.hit = player.hidx = player.start = 0;
    }
    MultiplayModeView* popup = MultiplayModeView::create();
    popup->initWithLayer(&m_screen);
    popup->SetCloseCallback(&m_dialogs, &HeroDialogs::CloseCallback);
    popup->SetQuickCallback(this, &HeroMultiplay::MultiplayCallback);
    popup->SetCreateCallback(this, &HeroMultiplay::MultiplayCreateCallback);
    popup->SetInboxCallback(this, &HeroMultiplay::MultiplayInboxCallback);
    m_screen.blockTouch("MultiplayBox");
    popup->setPosition(0, 0);
    popup->setTag(kTagModeMenu);
    m_screen.addChild(popup, kModeMenuZOrder);
}

void HeroMultiplay::MultiplayCallback(Node* node)
{
    askHostForRoom(node, &Native::requestGooglePlayMPquick);
}

void HeroMultiplay::MultiplayCreateCallback(Node* node)
{
    askHostForRoom(node, &Native::requestGooglePlayMPcreate);
}

void HeroMultiplay::MultiplayInboxCallback(Node* node)
{
    askHostForRoom(node, &Native::requestGooglePlayMPinbox);
}

// When the host has opened its screen, the overlay and the blocked menu stay
// until the room callbacks end them; meanwhile the player is told that the
// host is looking for players, and may give up.
void HeroMultiplay::askHostForRoom(Node* popup, int (*request)())
{
    if (popup)
        m_screen.removeChild(popup, false);
    m_screen.EnableLoadingOnTop();
    if (request() > 0) {
        endRoomWait(true);
        m_pRoomWait = RoomWaitView::create(static_cast<float>(GameSettings::getInstance().roomWaitSeconds));
        m_pRoomWait->SetCallbacks(this, &HeroMultiplay::onRoomWaitCancelled,
                                  &HeroMultiplay::onRoomWaitTimedOut);
        m_screen.addChild(m_pRoomWait, kRoomWaitZOrder, kTagRoomWait);
        return;
    }
    m_screen.DisableLoadingOnTop();
    m_screen.releaseTouch("MultiplayCB");
}

void HeroMultiplay::onRoomWaitCancelled(Node*)
{
    const bool waiting = m_pRoomWait && !m_pRoomWait->hasTimedOut();
    endRoomWait(true);
    if (waiting)
        leaveRoomWait();
    m_screen.DisableLoadingOnTop();
    m_screen.releaseTouch("RoomWaitCancel");
}

// The host stops looking at once; the box stays, saying so, until the player closes it.
void HeroMultiplay::onRoomWaitTimedOut(Node*)
{
    log("room wait timed out");
    leaveRoomWait();
    m_screen.DisableLoadingOnTop();
}

// The host's report that the room was left comes later, maybe after the player asked for the next room.
void HeroMultiplay::leaveRoomWait()
{
    ++m_nRoomWaitLeaves;
    Native::requestGooglePlayMPclose();
}

bool HeroMultiplay::isAnswerToRoomWaitLeave()
{
    if (m_nRoomWaitLeaves == 0)
        return false;
    --m_nRoomWaitLeaves;
    // A new wait's box is not this report's: the wait goes on.
    return m_pRoomWait && !m_pRoomWait->hasTimedOut();
}

void HeroMultiplay::endRoomWait(bool roomOpened)
{
    if (!m_pRoomWait || (!roomOpened && m_pRoomWait->hasTimedOut()))
        return;
    m_screen.removeChild(m_pRoomWait, true);
    m_pRoomWait = nullptr;
}

bool HeroMultiplay::takeBackKey()
{
    if (!m_pRoomWait)
        return false;
    m_pRoomWait->keyBackClicked();
    return true;
}
