// The way into a multiplayer room: the mode menu, and the three handlers that
// ask the host for a quick game, a game with friends or the invitation inbox.

#include "HeroLayer.h"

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

void HeroLayer::onMultiplayButton()
{
    m_bBattleLeft = false;
    MultiplayBox();
}

void HeroLayer::MultiplayBox()
{
    m_nMpState = kMpNone;
    m_nMpBestSlot = 0;
    for (_MpPlayer& player : m_MpPlayers) {
        player.mpid.clear();
        player.mpidx = -1;
        player.level = player.win = player.item = player.dmg = player.hit = player.hidx = player.start = 0;
    }
    MultiplayModeView* popup = MultiplayModeView::create();
    popup->initWithLayer(this);
    popup->SetCloseCallback(m_dialogs.get(), &HeroDialogs::CloseCallback);
    popup->SetQuickCallback(this, &HeroLayer::MultiplayCallback);
    popup->SetCreateCallback(this, &HeroLayer::MultiplayCreateCallback);
    popup->SetInboxCallback(this, &HeroLayer::MultiplayInboxCallback);
    blockTouch("MultiplayBox");
    popup->setPosition(0, 0);
    popup->setTag(kTagModeMenu);
    addChild(popup, kModeMenuZOrder);
}

void HeroLayer::MultiplayCallback(Node* node)
{
    askHostForRoom(node, &Native::requestGooglePlayMPquick);
}

void HeroLayer::MultiplayCreateCallback(Node* node)
{
    askHostForRoom(node, &Native::requestGooglePlayMPcreate);
}

void HeroLayer::MultiplayInboxCallback(Node* node)
{
    askHostForRoom(node, &Native::requestGooglePlayMPinbox);
}

// When the host has opened its screen, the overlay and the blocked menu stay
// until the room callbacks end them; meanwhile the player is told that the
// host is looking for players, and may give up.
void HeroLayer::askHostForRoom(Node* popup, int (*request)())
{
    if (popup)
        removeChild(popup, false);
    EnableLoadingOnTop();
    if (request() > 0) {
        endRoomWait(true);
        m_pRoomWait = RoomWaitView::create(static_cast<float>(GameSettings::getInstance().roomWaitSeconds));
        m_pRoomWait->SetCallbacks(this, &HeroLayer::onRoomWaitCancelled, &HeroLayer::onRoomWaitTimedOut);
        addChild(m_pRoomWait, kRoomWaitZOrder, kTagRoomWait);
        return;
    }
    DisableLoadingOnTop();
    releaseTouch("MultiplayCB");
}

void HeroLayer::onRoomWaitCancelled(Node*)
{
    const bool waiting = m_pRoomWait && !m_pRoomWait->hasTimedOut();
    endRoomWait(true);
    if (waiting)
        Native::requestGooglePlayMPclose();
    DisableLoadingOnTop();
    releaseTouch("RoomWaitCancel");
}

// The host stops looking at once; the box stays, saying so, until the player closes it.
void HeroLayer::onRoomWaitTimedOut(Node*)
{
    log("room wait timed out");
    Native::requestGooglePlayMPclose();
    DisableLoadingOnTop();
}

void HeroLayer::endRoomWait(bool roomOpened)
{
    if (!m_pRoomWait || (!roomOpened && m_pRoomWait->hasTimedOut()))
        return;
    removeChild(m_pRoomWait, true);
    m_pRoomWait = nullptr;
}
