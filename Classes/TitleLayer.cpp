#include "TitleLayer.h"

#include <algorithm>
#include <string>

#include "GameSettings.h"
#include "LoadingScene.h"
#include "MessageDialog.h"
#include "Native.h"
#include "SoundManager.h"
#include "UserData.h"
#include "urlstring.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/Application.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

// Pictures kept in the texture cache while the title screen is shown.
constexpr const char* kCachedPictures[] = {"Images/Text/press_any_touch.png", "Images/Text/loading.png"};
constexpr const char* kMusic = "Sound/main_title.mp3";
constexpr const char* kKoreanBackground = "Images/Back/title_back.png";
constexpr const char* kEnglishBackground = "Images/Back/title_en_back.png";
constexpr int kBackgroundZOrder = -1;
constexpr float kBadgeMargin = 2;

constexpr const char* kStartNormal = "Images/Text/title_gamestart_normal.png";
constexpr const char* kStartSelected = "Images/Text/title_gamestart_selected.png";
constexpr float kStartY = 80;
constexpr const char* kPromotionPicture = "Images/Text/title_brivok.png";
constexpr Vec2 kPromotionMargin{50, 30};
constexpr float kPromotionScale = 0.55f;

constexpr const char* kPrivacyPage = "file:///android_asset/script/personal.html";
constexpr const char* kTermsPage = "file:///android_asset/script/gamesvcterm.html";
// The settings' store page of another game of the same maker.
constexpr const char* kPromotionStorePage = "promotion";

constexpr int kClientFreeGooglePlay = 0;
constexpr int kClientPaidGooglePlay = 10;

// Korean first.
constexpr const char* kLoginFailedText[2] = {
    "접속에 실패하였습니다.\n네트워크 연결 상태를 확인하신후\n잠시후 다시 시도해주세요.",
    "An error has occurred.\nPlease check the network connection status\nPlease try again in a few minutes."};
constexpr const char* kUpdateRequiredText[2] = {
    "게임이 업데이트 되었습니다.\n마켓에서 업데이트를 먼저 해주세요.",
    "This game has been updated.\nPlease update from the market first."};

// Store builds that show the terms of service until the player accepts them.
constexpr int kTermsClients[] = {99, 1, 21};
// Store builds without the promotion button.
constexpr int kNoPromotionClients[] = {1, 2};

// The terms items, anchored at their bottom-right corner and scaled 1.3,
// `fromRight` design units left of the window's right edge.
struct TermsItem
{
    int tag;
    const char* normal;
    const char* pressed; // null: a picture on the layer, not a button
    float fromRight;
    float y;
};
constexpr TermsItem kTermsItems[] = {
    {TitleLayer::kTermsTag, "Images/Text/btn_gamesvc.png", "Images/Text/btn_gamesvc.png", 15, 5},
    {TitleLayer::kPrivacyTag, "Images/Text/btn_persornal.png", "Images/Text/btn_persornal.png", 167.8f, 5},
    {TitleLayer::kTermsTextTag, "Images/Text/terms_text.png", nullptr, 325.6f, 12},
    {TitleLayer::kTermsAcceptTag, "Images/Text/terms_checkbox.png", "Images/Text/terms_checked.png", 813.4f,
     8},
};
constexpr float kTermsScale = 1.3f;
constexpr Vec2 kAnchorBottomRight{1, 0};

// The rating badge of the Korean store builds.
struct RatingBadge
{
    int clientType;
    const char* picture;
};
constexpr RatingBadge kRatingBadges[] = {
    {1, "Images/Text/grb_all.png"}, {99, "Images/Text/grb_all.png"}, {2, "Images/Text/grb_15.png"}};

// The game's own store page by client type: the settings' page keys.
struct StorePage
{
    int clientType;
    const char* key;
};
constexpr StorePage kStorePages[] = {{1, "1"}, {21, "1"}, {2, "2"}, {22, "2"}, {10, "10"}};

template <size_t N> bool contains(const int (&values)[N], int value)
{
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

int languageIndex()
{
    return UserData::getCurrentLanguage() == static_cast<int>(LanguageType::Korean) ? 0 : 1;
}

std::string storePage(const std::string& key)
{
    return GameSettings::getInstance().storePage(key);
}

std::string ownStorePage(int clientType)
{
    for (const StorePage& page : kStorePages)
        if (page.clientType == clientType)
            return storePage(page.key);
    return storePage(std::to_string(kClientFreeGooglePlay));
}

} // namespace

TitleLayer* TitleLayer::create()
{
    auto* layer = new TitleLayer();
    layer->autorelease();
    return layer;
}

TitleLayer::TitleLayer()
{
    setKeypadEnabled(true);
    setSwallowsTouches(true);
    setTouchEnabled(true);
}

void TitleLayer::onEnter()
{
    Layer::onEnter();
    m_nClientType = Native::GetClientType();
    for (const char* picture : kCachedPictures)
        TextureCache::getInstance().addImage(picture);
    SoundManager::sharedManager()->PreloadStageSelectSound();
    SoundManager::sharedManager()->PlayBackgroundMusic(kMusic, true);
    addBackground();
    addRatingBadge();

    UserData* user = UserData::getInstance();
    scheduleUpdate();
    if (contains(kTermsClients, m_nClientType) && !user->m_bTermsAgreed) {
        m_bWaitLogin = false;
        m_nState = kStateIdle;
        createTerms();
        return;
    }
    if (m_nClientType == kClientFreeGooglePlay) {
        // The login waits for the host's Mojise answer, a limited time.
        m_nState = kStateWaitMojise;
        m_fMojiseWait = kMojiseWaitSeconds;
    } else {
        m_nState = kStateLogin;
        user->RequestDownloadSave();
    }
    reservePressAnyKey(true);
}

void TitleLayer::onExit()
{
    for (const char* picture : kCachedPictures)
        TextureCache::getInstance().removeTextureForKey(picture);
    Layer::onExit();
}

void TitleLayer::addBackground()
{
    Sprite* back = Sprite::create(languageIndex() == 0 ? kKoreanBackground : kEnglishBackground);
    if (!back)
        return;
    // Cover the whole window.
    const Size win = Director::getInstance()->getWinSize();
    const Size picture = back->getContentSize();
    float scale = picture.width < win.width ? win.width / picture.width : 1;
    if (win.height > picture.height * scale)
        scale = win.height / picture.height;
    back->setPosition(win.width / 2, win.height / 2);
    back->setScale(scale);
    addChild(back, kBackgroundZOrder);
}

void TitleLayer::addRatingBadge()
{
    if (languageIndex() != 0)
        return;
    for (const RatingBadge& badge : kRatingBadges) {
        if (badge.clientType != m_nClientType)
            continue;
        if (Sprite* picture = Sprite::create(badge.picture)) {
            const Size win = Director::getInstance()->getWinSize();
            picture->setAnchorPoint(Vec2(1, 1));
            picture->setPosition(win.width - kBadgeMargin, win.height - kBadgeMargin);
            addChild(picture);
        }
        return;
    }
}

Menu* TitleLayer::menu()
{
    if (!m_pMenu) {
        m_pMenu = Menu::create();
        m_pMenu->setPosition(Vec2::ZERO);
        addChild(m_pMenu, 0, kMenuTag);
    }
    return m_pMenu;
}

Node* TitleLayer::startButton() const
{
    return m_pMenu ? m_pMenu->getChildByTag(kStartTag) : nullptr;
}

void TitleLayer::createTerms()
{
    const float right = Director::getInstance()->getWinSize().width;
    for (const TermsItem& entry : kTermsItems) {
        Node* item = entry.pressed ? static_cast<Node*>(MenuItemImage::create(
                                         entry.normal, entry.pressed, this, &TitleLayer::MenuCallback))
                                   : Sprite::create(entry.normal);
        if (!item)
            continue;
        item->setAnchorPoint(kAnchorBottomRight);
        item->setPosition(right - entry.fromRight, entry.y);
        item->setScale(kTermsScale);
        if (entry.pressed)
            menu()->addChild(item, 0, entry.tag);
        else
            addChild(item, 0, entry.tag);
    }
}

void TitleLayer::reservePressAnyKey(bool show)
{
    m_bPressAnyKeyArg = show;
    scheduleOnce(&TitleLayer::scheduledPressAnyKey, 0.3f);
}

void TitleLayer::scheduledPressAnyKey(float)
{
    unschedule(&TitleLayer::scheduledPressAnyKey);
    PressAnyKey(m_bPressAnyKeyArg);
}

void TitleLayer::PressAnyKey(bool show)
{
    if (!show)
        return;
    const Size win = Director::getInstance()->getWinSize();
    if (!startButton()) {
        if (auto* start =
                MenuItemImage::create(kStartNormal, kStartSelected, this, &TitleLayer::MenuCallback)) {
            start->setPosition(win.width / 2, kStartY);
            start->setVisible(false);
            menu()->addChild(start, 0, kStartTag);
        }
    }
    m_bWaitLogin = true;
    if (!contains(kNoPromotionClients, m_nClientType) && !menu()->getChildByTag(kPromotionTag)) {
        if (auto* promotion = MenuItemImage::create(kPromotionPicture, kPromotionPicture, this,
                                                    &TitleLayer::MenuCallback)) {
            promotion->setAnchorPoint(kAnchorBottomRight);
            promotion->setPosition(win.width - kPromotionMargin.x, kPromotionMargin.y);
            promotion->setScale(kPromotionScale);
            menu()->addChild(promotion, 0, kPromotionTag);
        }
    }
    // A game opened from an invitation skips the start button, once the
    // login is through: the room needs the player it brings.
    if (loginSucceeded() && Native::requestGooglePlayMPisInvitation() == 1)
        MoveToMainMenu();
}

bool TitleLayer::loginSucceeded() const
{
    const UserData* user = UserData::getInstance();
    return m_nState == kStateLogin && user->m_bLoginDone && !user->m_bLoginFailed && !user->m_bUpdateRequired;
}

void TitleLayer::update(float dt)
{
    UserData* user = UserData::getInstance();
    if (m_nState == kStateWaitMojise) {
        if (user->m_bMojiseChecked || m_fMojiseWait <= 0)
            startWaitedLogin();
        else
            m_fMojiseWait -= dt;
    }
    // The record's login flags mean nothing until this visit's own login has
    // started: before it, a finished login is the record's start state.
    if (m_nState != kStateLogin)
        return;

    if (!m_bWaitLogin) {
        // A login started elsewhere hides the start button until it ends.
        if (!user->m_bLoginDone) {
            if (Node* start = startButton()) {
                start->setVisible(false);
                m_bWaitLogin = true;
            }
        }
        return;
    }
    if (!user->m_bLoginDone)
        return;
    if (user->m_bLoginFailed) {
        ExitDialogBox(kLoginFailedText[languageIndex()]);
        m_bWaitLogin = false;
    } else if (user->m_bUpdateRequired) {
        UpdateDialogBox(kUpdateRequiredText[languageIndex()]);
        m_bWaitLogin = false;
    } else {
        PressAnyKey(true);
        if (Node* start = startButton()) {
            start->setVisible(true);
            m_bWaitLogin = false;
        }
    }
}

void TitleLayer::startWaitedLogin()
{
    m_nState = kStateLogin;
    m_bWaitLogin = true;
    // The button of an earlier login result must not stay up while this one runs.
    if (Node* start = startButton())
        start->setVisible(false);
    UserData::getInstance()->RequestDownloadSave();
}

bool TitleLayer::onTouchBegan(Touch*)
{
    return true;
}

void TitleLayer::MenuCallback(Ref* sender)
{
    auto* item = dynamic_cast<Node*>(sender);
    if (!item)
        return;
    switch (item->getTag()) {
    case kStartTag:
        MoveToMainMenu();
        break;
    case kPromotionTag:
        Native::openWebbrowser(storePage(kPromotionStorePage).c_str());
        break;
    case kTermsAcceptTag:
        acceptTerms();
        break;
    case kPrivacyTag:
        Native::openWebview(kPrivacyPage);
        break;
    case kTermsTag:
        Native::openWebview(kTermsPage);
        break;
    }
}

void TitleLayer::acceptTerms()
{
    UserData* user = UserData::getInstance();
    user->m_bTermsAgreed = true;
    user->SaveUserData(false);
    for (int tag : {kTermsTag, kPrivacyTag, kTermsAcceptTag})
        if (Node* item = menu()->getChildByTag(tag))
            item->setVisible(false);
    if (Node* text = getChildByTag(kTermsTextTag))
        text->setVisible(false);
    startWaitedLogin();
}

void TitleLayer::MoveToMainMenu()
{
    Director* director = Director::getInstance();
    director->purgeCachedData();
    director->replaceScene(LoadingScene::sceneWithTargetScene(LoadingScene::kTargetMainScreen));
    // The edition without advertisements shows one only now and then.
    const int draw = RandomInt(0, 100);
    if (m_nClientType != kClientPaidGooglePlay || draw <= 9)
        Native::showAdsFull();
}

void TitleLayer::ExitDialogBox(const char* text)
{
    showMessage(text, &TitleLayer::OnExitDialogBoxOkButton);
}

void TitleLayer::UpdateDialogBox(const char* text)
{
    showMessage(text, &TitleLayer::OnUpdateDialogBoxOkButton);
}

void TitleLayer::showMessage(const char* text, void (TitleLayer::*okHandler)(Node*))
{
    MessageDialog* dialog = MessageDialog::create(text, this, okHandler, nullptr);
    if (!dialog)
        return;
    const Size win = Director::getInstance()->getWinSize();
    dialog->setPosition(win.width / 2, win.height / 2);
    addChild(dialog, DialogLayer::kMessageZOrder, DialogLayer::kMessageTag);
}

void TitleLayer::OnExitDialogBoxOkButton(Node* node)
{
    static_cast<DialogLayer*>(node)->RemoveDialogFromTarget(this);
    Director::getInstance()->end();
    Native::Terminate();
}

void TitleLayer::OnUpdateDialogBoxOkButton(Node* node)
{
    static_cast<DialogLayer*>(node)->RemoveDialogFromTarget(this);
    Native::openWebbrowser(ownStorePage(m_nClientType).c_str());
}

void TitleLayer::keyBackClicked()
{
    log("keyBackClicked1");
    Native::ExitGame();
    log("keyBackClicked2");
}
