#include "HeroLayer.h"

#include "Native.h"
#include "RoomMessageQueue.h"
#include "SoundManager.h"
#include "StoreCharge.h"
#include "UserData.h"

#include "engine/base/DeviceClock.h"
#include "engine/base/Log.h"
#include "engine/core/Touch.h"
#include "engine/render/SpriteFrameCache.h"

using namespace engine;

HeroLayer* g_pHeroLayer = nullptr;

namespace {

constexpr const char* kAtlases[] = {"Images/hero_manage1.plist", "Images/hero_manage2.plist",
                                    "Images/hero_manage3.plist"};
constexpr const char* kMusic = "Sound/main_title.mp3";
// The server notice of the start-up chain is the rankings popup's notice tab.
constexpr int kNoticeTab = 2;

constexpr int kTagMainMenu = 100;
constexpr int kTagSelectedFrame = 0;
constexpr int kTagBattle = 13;
constexpr int kTagMultiplay = 29;
constexpr int kTagProtect = 21;

constexpr const char* kSlotFrame = "hero_facebox.png";
constexpr Vec2 kAnchorTopRight{1, 1};
constexpr Vec2 kAnchorTopCentre{0.5f, 1};
constexpr Vec2 kAnchorBottomCentre{0.5f, 0};
constexpr Vec2 kSelectedPiece{203, 456};

// A place on the window: x = W · widthShare + x, y = H · heightShare + y.
struct Place
{
    float widthShare, x, heightShare, y;
    Vec2 on(const Size& window) const
    {
        return {window.width * widthShare + x, window.height * heightShare + y};
    }
};

enum class Presence
{
    Always,
    ShareBuilds, // builds that can share and review
    EventOffer,  // the app-install event is open for this player
    Roulette,    // hidden on T store builds until the roulette's launch date
};

struct ButtonSpec
{
    int tag;
    const char* korean[2]; // normal and pressed frame; one frame is named twice
    const char* english[2];
    Vec2 anchor;
    Place place;
    float scale;
    Presence presence;
    bool fromImageFile = false;
};

constexpr ButtonSpec kButtons[] = {
    {16,
     {"btn_option_kr_normal.png", "btn_option_kr_selected.png"},
     {"btn_option_en_normal.png", "btn_option_en_selected.png"},
     kAnchorTopRight,
     {1, -70, 1, 0},
     1.5f,
     Presence::Always},
    {22,
     {"btn_post_kr_normal.png", "btn_post_kr_selected.png"},
     {"btn_post_en_normal.png", "btn_post_en_selected.png"},
     kAnchorTopRight,
     {1, -290, 1, 0},
     1.5f,
     Presence::Always},
    {18,
     {"btn_rank_kr_normal.png", "btn_rank_kr_selected.png"},
     {"btn_rank_en_normal.png", "btn_rank_en_selected.png"},
     kAnchorTopRight,
     {1, -180, 1, 0},
     1.5f,
     Presence::Always},
    {19,
     {"btn_share_kr_normal.png", "btn_share_kr_selected.png"},
     {"btn_share_en_normal.png", "btn_share_en_selected.png"},
     kAnchorTopRight,
     {1, -400, 1, -5},
     1.5f,
     Presence::ShareBuilds},
    {20,
     {"btn_review_kr_normal.png", "btn_review_kr_selected.png"},
     {"btn_review_en_normal.png", "btn_review_en_selected.png"},
     kAnchorTopRight,
     {1, -510, 1, -5},
     1.5f,
     Presence::ShareBuilds},
    {30,
     {"btn_rest_kr.png", "btn_rest_kr.png"},
     {"btn_rest_en.png", "btn_rest_en.png"},
     kAnchorTopRight,
     {1, -620, 1, -15},
     1.25f,
     Presence::Always},
    {31,
     {"Images/Text/event.png", "Images/Text/event.png"},
     {"Images/Text/event.png", "Images/Text/event.png"},
     kAnchorTopRight,
     {1, -710, 1, -15},
     1.5f,
     Presence::EventOffer,
     true},
    {29,
     {"btn_gprtmp_normal.png", "btn_gprtmp_normal.png"},
     {"btn_gprtmp_normal.png", "btn_gprtmp_normal.png"},
     kAnchorTopCentre,
     {1, -60, 0, 330},
     1,
     Presence::Always},
    {25,
     {"btn_gpleaderboard_normal.png", "btn_gpleaderboard_selected.png"},
     {"btn_gpleaderboard_normal.png", "btn_gpleaderboard_selected.png"},
     kAnchorTopCentre,
     {1, -60, 0, 230},
     1,
     Presence::Always},
    {26,
     {"btn_gpachievement_normal.png", "btn_gpachievement_selected.png"},
     {"btn_gpachievement_normal.png", "btn_gpachievement_selected.png"},
     kAnchorTopCentre,
     {1, -60, 0, 130},
     1,
     Presence::Always},
    {17,
     {"btn_roulette_normal.png", "btn_roulette_normal.png"},
     {"btn_roulette_normal.png", "btn_roulette_normal.png"},
     kAnchorTopCentre,
     {1, -60, 1, -170},
     1.2f,
     Presence::Roulette},
    {28,
     {"btn_cafe_kr_normal.png", "btn_cafe_kr_selected.png"},
     {"btn_cafe_en_normal.png", "btn_cafe_en_selected.png"},
     kAnchorTopCentre,
     {1, -60, 1, -280},
     1,
     Presence::Always},
    {15,
     {"btn_shop_normal.png", "btn_shop_selected.png"},
     {"btn_shop_normal.png", "btn_shop_selected.png"},
     HeroLayer::kAnchorLeftCentre,
     {0, 357, 1, -40},
     1,
     Presence::Always},
    {13,
     {"btn_battle_kr_normal.png", "btn_battle_kr_selected.png"},
     {"btn_battle_en_normal.png", "btn_battle_en_selected.png"},
     kAnchorBottomCentre,
     {1, -290, 0, 40},
     1.3f,
     Presence::Always},
    {11,
     {"btn_enforce_kr_normal.png", "btn_enforce_kr_selected.png"},
     {"btn_enforce_en_normal.png", "btn_enforce_en_selected.png"},
     kAnchorBottomCentre,
     {0.55f, -180, 0, 40},
     1.3f,
     Presence::Always},
    {12,
     {"btn_enchante_kr_normal.png", "btn_enchante_kr_selected.png"},
     {"btn_enchante_en_normal.png", "btn_enchante_en_selected.png"},
     kAnchorBottomCentre,
     {0.7f, -180, 0, 40},
     1.3f,
     Presence::Always},
};

// The gold-for-ads button takes the share button's place on builds without it.
constexpr int kTagGoldForAds = 30;
constexpr Place kGoldForAdsWithoutShare{1, -400, 1, -15};

// Until this moment (device clock) T store builds do not offer the roulette.
constexpr double kRouletteLaunchTime = 1430935200;

bool isShareBuild(int client)
{
    return client == 0 || client == 10 || client == 20 || client == 99;
}

bool isPresent(Presence presence, int client)
{
    UserData* user = UserData::getInstance();
    switch (presence) {
    case Presence::Always:
        return true;
    case Presence::ShareBuilds:
        return isShareBuild(client);
    case Presence::EventOffer:
        return (client == 0 || client == 99) && user->m_nMojiseNeed == 1 &&
               user->m_nMojiseTime < user->getTime();
    case Presence::Roulette:
        return !((client == 2 || client == 12) && deviceTime() <= kRouletteLaunchTime);
    }
    return false;
}

} // namespace

// Shared with the other files of the screen --------------------------------------

// Construction -------------------------------------------------------------------

HeroLayer* HeroLayer::create()
{
    auto* layer = new HeroLayer();
    layer->autorelease();
    return layer;
}

HeroLayer::HeroLayer()
    : m_status(HeroStatus::create(*this)), m_dialogs(HeroDialogs::create(*this, *m_status)),
      m_sideMenu(HeroSideMenu::create(*this, *m_status, *m_dialogs)),
      m_forge(HeroForge::create(*this, *m_status, *m_dialogs, *m_sideMenu)),
      m_stage(BattleStage::create(*this)),
      m_battle(HeroBattle::create(*this, *m_status, *m_dialogs, *m_stage)),
      m_multiplay(HeroMultiplay::create(*this, *m_status, *m_dialogs, *m_stage))
{
    m_dialogs->m_openNotice = [this] { m_sideMenu->RankingCallback(kNoticeTab); };
    m_dialogs->m_questDialogClosed = [this] { m_forge->showStrongResultAd(); };
    // Every hit's spark ends in the dungeon battle's kill check, the multiplayer game's too.
    m_stage->m_sparkEnded = [this](Node* spark) { m_battle->endEffect_battle_v2(spark); };
    g_pHeroLayer = this;
    RoomMessageQueue::getInstance().open();
    setKeypadEnabled(true);
    setTouchEnabled(true);
    setSwallowsTouches(true);
}

HeroLayer::~HeroLayer()
{
    if (g_pHeroLayer == this) {
        g_pHeroLayer = nullptr;
        RoomMessageQueue::getInstance().close();
    }
}

void HeroLayer::onEnter()
{
    BaseLayer::onEnter();
    for (const char* atlas : kAtlases)
        SpriteFrameCache::getInstance().addSpriteFramesWithFile(atlas);
    SoundManager::sharedManager()->PlayBackgroundMusic(kMusic, true);

    m_forge->reset();
    m_sideMenu->reset();
    m_status->m_nSelectedEquip = -1;

    InitBackground();
    CreateStatBar();
    CreateHeroMenu();

    if (UserData::getInstance()->m_bUnreadMessage)
        m_dialogs->m_bMailNoticePending = true;
    scheduleUpdate();
    m_sideMenu->requestGetRank(0);
    // Purchases that an earlier run did not see credited; the counter rolls to what they credit.
    StoreCharge::setCreditListener([this] { OnUserDataChangedCallbackWithCoin(nullptr); });
    StoreCharge::sendKept();
    updateHeroStat();

    if (Native::requestGooglePlayMPisInvitation() == 1) {
        EnableLoadingOnTop();
        blockTouch("Enter-GoogleplayMPInvitation");
        m_multiplay->m_fInvitationTimer = 1.0f;
    } else {
        m_dialogs->showAppInstallInfo();
    }
}

void HeroLayer::onExit()
{
    StoreCharge::setCreditListener({});
    unscheduleAllSelectors();
    for (const char* atlas : kAtlases)
        SpriteFrameCache::getInstance().removeSpriteFramesFromFile(atlas);
    BaseLayer::onExit();
}

void HeroLayer::InitBackground()
{
    m_pBackground = Sprite::create("Images/Back/hero_back.png");
    if (m_pBackground) {
        m_pBackground->setAnchorPoint({0, 1});
        m_pBackground->setPosition(0, m_winSize.height);
        addChild(m_pBackground.get(), -1);
    }
    if (Sprite* window =
            Sprite::create(isKorean() ? "Images/hero_window_kr.png" : "Images/hero_window.png")) {
        window->setAnchorPoint(kAnchorBottomCentre);
        window->setPosition(m_winSize.width / 2 - 60, 0);
        addChild(window, -1);
    }
}

void HeroLayer::CreateStatBar()
{
    m_status->createCoinCounter();
}

void HeroLayer::CreateHeroMenu()
{
    m_pMainMenu = Menu::create();
    m_pMainMenu->setPosition(0, 0);
    addChild(m_pMainMenu, 2, kTagMainMenu);

    createMenuButtons();
    createSelectedPanel();
    createEquipmentGrid();
    createProtectionBlock();
    m_status->createPriceLabels();
    m_status->createStatusBlock();
    m_status->createElementLabel();
    m_sideMenu->createRankLabel();
    m_status->showGrade(UserData::getInstance()->m_nCacheGrade);
}

MenuItemSprite* HeroLayer::frameButton(const char* normalFrame, const char* pressedFrame)
{
    return MenuItemSprite::create(Sprite::createWithSpriteFrameName(normalFrame),
                                  Sprite::createWithSpriteFrameName(pressedFrame), this,
                                  &HeroLayer::MenuCallback);
}

void HeroLayer::createMenuButtons()
{
    const int client = Native::GetClientType();
    const bool korean = isKorean();
    for (const ButtonSpec& entry : kButtons) {
        if (!isPresent(entry.presence, client))
            continue;
        const char* const* frames = korean ? entry.korean : entry.english;
        MenuItemSprite* button =
            entry.fromImageFile ? MenuItemImage::create(frames[0], frames[1], this, &HeroLayer::MenuCallback)
                                : frameButton(frames[0], frames[1]);
        if (!button)
            continue;
        Place place =
            entry.tag == kTagGoldForAds && !isShareBuild(client) ? kGoldForAdsWithoutShare : entry.place;
        button->setAnchorPoint(entry.anchor);
        button->setPosition(place.on(m_winSize));
        button->setScale(entry.scale);
        m_pMainMenu->addChild(button, 0, entry.tag);
    }
}

void HeroLayer::createSelectedPanel()
{
    if (MenuItemSprite* frame = frameButton(kSlotFrame, kSlotFrame)) {
        frame->setPosition(kSelectedPiece);
        frame->setScale(0.7f);
        m_pMainMenu->addChild(frame, 0, kTagSelectedFrame);
    }
    m_status->createSelectedPanel();
}

void HeroLayer::createEquipmentGrid()
{
    for (int i = 0; i < UserData::kItemCount; ++i) {
        if (MenuItemSprite* slot = frameButton(kSlotFrame, kSlotFrame)) {
            slot->setPosition(HeroStatus::slotPosition(i));
            slot->setScale(0.7f);
            m_pMainMenu->addChild(slot, 1, i + 1);
        }
        m_status->createSlot(i);
    }
}

void HeroLayer::createProtectionBlock()
{
    m_status->createProtectCount();
    MenuItemSprite* ticked = frameButton("cb_checked.png", "cb_checked.png");
    MenuItemSprite* unticked = frameButton("cb_normal.png", "cb_normal.png");
    // Index 0 is ticked, 1 unticked: a toggle missing either image would mix them up.
    if (!ticked || !unticked)
        return;
    MenuItemToggle* toggle =
        MenuItemToggle::createWithTarget(this, &HeroLayer::MenuCallback, {ticked, unticked});
    toggle->setSelectedIndex(m_forge->m_bUseProtect ? 0 : 1);
    toggle->setAnchorPoint({0.5f, 0.6f});
    toggle->setPosition(303, 321);
    m_pMainMenu->addChild(toggle, 3, kTagProtect);
    m_forge->m_pProtectToggle = toggle;
}

// Buttons ------------------------------------------------------------------------

void HeroLayer::MenuCallback(Ref* sender)
{
    log("MenuCallback");
    auto* item = dynamic_cast<Node*>(sender);
    const int tag = item ? item->getTag() : Node::kInvalidTag;
    if (Native::m_bIsOpenedWebview)
        Native::closeWebviewWithoutAnimation();
    if (m_bRequestPending) {
        if (tag == kTagProtect)
            m_forge->undoProtectToggle();
        return;
    }
    if (tag == kTagProtect) {
        m_forge->onProtectToggled();
        return;
    }
    if (m_bTouchBlocked)
        return;

    if (tag >= 1 && tag <= UserData::kItemCount) {
        m_forge->selectSlot(tag - 1);
        return;
    }
    if (m_forge->runForgeButton(tag))
        return;
    if (tag == kTagBattle) {
        m_battle->onBattleButton();
        return;
    }
    if (tag == kTagMultiplay) {
        m_multiplay->onMultiplayButton();
        return;
    }
    m_sideMenu->runSideAction(tag);
}

// Gold counter and panel ------------------------------------------------------------

void HeroLayer::updateCoin(int coin)
{
    m_status->updateCoin(coin);
}

void HeroLayer::updateHeroStat()
{
    m_status->updateHeroStat();
}

void HeroLayer::OnUserDataChangedCallback(Node* node)
{
    m_status->OnUserDataChangedCallback(node);
}

void HeroLayer::OnUserDataChangedCallbackWithCoin(Node* node)
{
    m_status->OnUserDataChangedCallbackWithCoin(node);
}

// Frame --------------------------------------------------------------------------

void HeroLayer::update(float dt)
{
    m_multiplay->drainRoomMessages();
    m_multiplay->runSoundGap(dt);
    m_status->runCoinCounter();
    // The multiplayer game's automatic hits while it plays, the tap battle's otherwise.
    if (!m_multiplay->runMultiplayAutoHit(dt))
        m_battle->runAutoHits(dt);
    m_sideMenu->runRankTimer(dt);
    m_sideMenu->runMailBlink(dt);
    m_battle->runReportCountdown(dt);
    m_sideMenu->runAdReward();
    m_multiplay->runMultiplayTimers(dt);
    m_multiplay->runInvitationSteps(dt);
}

// Touch and back key -------------------------------------------------------------

bool HeroLayer::onTouchBegan(Touch*)
{
    return true;
}

void HeroLayer::onTouchEnded(Touch* touch)
{
    if (m_bBattleLeft)
        m_bTouchBlocked = false;
    applyTouchRule();
    if (touch && m_multiplay->onMultiplayTouch(touch->getLocation()))
        return;
    if (touch && m_bBattleRunning && m_bBattleScreenReady)
        m_battle->onBattleTouch(touch->getLocation());
}

void HeroLayer::reserveOpenMultiplayMode(int count)
{
    m_multiplay->reserveOpenMultiplayMode(count);
}

void HeroLayer::reserveCloseMultiplayMode()
{
    m_multiplay->reserveCloseMultiplayMode();
}

void HeroLayer::openMultiplayFailed()
{
    m_multiplay->openMultiplayFailed();
}

bool HeroLayer::isAnswerToRoomWaitLeave()
{
    return m_multiplay->isAnswerToRoomWaitLeave();
}

void HeroLayer::keyBackClicked()
{
    if (m_multiplay->takeBackKey())
        return;
    if (Native::m_bIsOpenedWebview) {
        Native::closeWebview();
        return;
    }
    if (m_bBattleRunning && m_bBattleScreenReady) {
        m_battle->cancelBattleV2();
        return;
    }
    if (m_multiplay->m_nMpState == HeroMultiplay::kMpResult) {
        m_multiplay->reserveCloseMultiplayMode();
        Native::requestGooglePlayMPclose();
        return;
    }
    if (!m_bTouchBlocked)
        Native::ExitGame();
}
