// The way into a multiplayer room: the mode menu, and the three handlers that
// ask the host for a quick game, a game with friends or the invitation inbox.

#include "HeroLayer.h"

#include "MultiplayModeView.h"
#include "Native.h"

using namespace engine;

namespace {

constexpr int kTagModeMenu = 1014;
constexpr int kModeMenuZOrder = 3;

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
    popup->SetCloseCallback(this, &HeroLayer::CloseCallback);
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
// until the room callbacks end them.
void HeroLayer::askHostForRoom(Node* popup, int (*request)())
{
    if (popup)
        removeChild(popup, false);
    EnableLoadingOnTop();
    if (request() > 0)
        return;
    DisableLoadingOnTop();
    releaseTouch("MultiplayCB");
}
