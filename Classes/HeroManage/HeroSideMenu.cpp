// The side of the main screen: the rank text in the top-right corner, which
// alternates between the player's power rank and weekly battle rank, the
// popups and links the side buttons open, and the gold credited for watching
// an ad or for the event offer.

#include "HeroSideMenu.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "GameSettings.h"
#include "LargeDialog.h"
#include "Native.h"
#include "PostView.h"
#include "RankingView.h"
#include "RouletteView.h"
#include "ServerRequest.h"
#include "SettingView.h"
#include "ShopView.h"
#include "TnkAdPlugin.h"
#include "UserData.h"
#include "urlstring.h"

#include "engine/action/Action.h"
#include "engine/base/Log.h"

using namespace engine;

// The two rewards' messages: transport failure, success (%d gold), failure
// (Korean with %d, the value the reply was read as).
struct HeroSideMenu::RewardTexts
{
    const char* transportKorean;
    const char* successKorean;
    const char* failureKorean;
};
static constexpr HeroSideMenu::RewardTexts kVideoRewardTexts = {
    "광고 시청 확인중에 오류가 발생했습니다.", "광고시청으로\n %d골드를 획득하였습니다.",
    "광고 시청 확인에 실패했습니다. (ERR0%d0100),"};
static constexpr HeroSideMenu::RewardTexts kEventRewardTexts = {
    "보상확인에 오류가 발생했습니다.", "앱 설치 보상으로\n %d골드를 획득하였습니다.",
    "앱 설치 보상 확인에 실패했습니다. (ERR0%d0100),"};
namespace {

constexpr float kRankFadeSeconds = 0.7f;

// The coin shop, settings and rankings share one place on the screen and are
// told apart by their kind.
constexpr int kTagTopPopup = 104;
constexpr int kTopPopupZOrder = 8;
constexpr float kTopPopupScale = 1.1f;
constexpr int kRankingsKind = 1010;
constexpr int kSettingsKind = 1012;
// The roulette and the mailbox have places of their own.
constexpr int kTagRoulette = 1013;
constexpr int kTagMailboxPopup = 1014;
constexpr int kSidePopupZOrder = 3;
constexpr int kCoinShopKind = 1022;

constexpr int kTagEventButton = 31;
constexpr int kTagMailbox = 22;

// The side buttons of the main menu and what each does: a step of the
// screen, or a call to the host.
struct SideAction
{
    int tag;
    void (HeroSideMenu::*run)();
    void (*host)() = nullptr;
};
constexpr SideAction kSideActions[] = {
    {15, &HeroSideMenu::onCoinShopButton},
    {16, &HeroSideMenu::onSettingsButton},
    {17, &HeroSideMenu::RouletteBox},
    {18, &HeroSideMenu::onRankingsButton},
    {19, &HeroSideMenu::onShareButton},
    {20, &HeroSideMenu::onReviewButton},
    {22, &HeroSideMenu::onMailboxButton},
    {25, nullptr, &Native::openGooglePlayLeaderBoard},
    {26, nullptr, &Native::openGooglePlayAchievement},
    {28, &HeroSideMenu::onCommunityButton},
    {30, &HeroSideMenu::LargeDialogBox},
    {31, &HeroSideMenu::onEventButton},
};

// Store pages in the settings, by client target; every other target is the
// free Google Play edition's.
constexpr const char* kFreeEditionPage = "0";
constexpr const char* kPaidEditionPage = "10";
constexpr int kClientPaidGooglePlay = 10;
struct ReviewPage
{
    int clientType;
    const char* page;
};
constexpr ReviewPage kReviewPages[] = {{1, "1"}, {11, "1"}, {2, "2"}, {12, "2"}, {10, kPaidEditionPage}};

constexpr const char* kShareKorean = "노가다와 최고의 중독성! 함께 즐겨요!\n ";
constexpr const char* kShareEnglish = "Enjoy Together! best addictive Clicker!\n ";

constexpr const char* kAdOfferKorean =
    "1. 동영상보거나 해당 게임 다운받으면 골드획득!\n(1000~3000 랜덤 지급)\n \n2. 과도한 시청은 정신건강에 "
    "무지 해롭습니다!\n(일1~5회 권장 / 데이터 소모 유의..1회당 1MB정도라고 했음)\n \n3. 주변에 게임 추천 좀 "
    "하기있기?없기?^.^*\n(공유 기능 활용하기..ㅎㅎ)\n \n4. 불만&건의사항은 언제든지......ㄷㄷ\n \n5. "
    "사랑해요..미안해요..노가다시켜서..흐흐";
constexpr const char* kAdOfferEnglish = "Get Golds via watch Ads\n(Reward Gold is 1000G ~ 3000G)";

constexpr const char* kRewardTransportEnglish = "An error occurred\nwhile purchasing.";
constexpr const char* kRewardSuccessEnglish = "%d Golds received via view Ads.";
constexpr const char* kRewardFailureEnglish = "Failed to purchase";

// The reward request's body: the scrambled guest id and time, as the server expects.
RequestBody rewardBody()
{
    const UserData* record = UserData::getInstance();
    const long time = record->getTime();
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", time);
    return RequestBody::forPlayer(false)
        .addEncoded("receipt_txid", UserData::simpleEncrypt2(record->m_strGuestId + digits))
        .add("receipt_appid", std::string("Anvilcrest"))
        .add("receipt_sign", static_cast<long long>(time));
}

// The rank text by kind: 0 power rank, 1 weekly battle rank.
struct RankFormat
{
    const char* korean;
    const char* english;
};
constexpr RankFormat kRankFormats[2] = {
    {"군주 능력 순위 %d위 ", "LegendPower Rank.%d"},
    {"주간 전투 순위 %d위 ", "WeeklyBattle Rank.%d"},
};

// The members of the reply's "ranking" object and where they go.
struct RankingMember
{
    const char* name;
    bool isRank; // else a score
    int kind;
};
constexpr RankingMember kRankingMembers[] = {
    {"myrank_power", true, 0},
    {"myrank_weekly", true, 1},
    {"myscore_power", false, 0},
    {"myscore_weekly", false, 1},
};

// A countdown that is idle at 0 or below: true in the frame it runs out.
bool runsOut(float& timer, float dt)
{
    if (timer <= 0)
        return false;
    timer -= dt;
    return timer <= 0;
}

} // namespace

HeroSideMenu* HeroSideMenu::create(HeroScreen& screen, HeroStatus& status, HeroDialogs& dialogs)
{
    auto* menu = new HeroSideMenu(screen, status, dialogs);
    menu->autorelease();
    return menu;
}

void HeroSideMenu::createRankLabel()
{
    const Size& window = m_screen.winSize();
    m_pRankLabel = m_screen.addLabel("", 24, HeroScreen::kAnchorRightCentre,
                                     {window.width - 180, window.height - 150}, 3);
}

void HeroSideMenu::reset()
{
    m_fRankTimer = 0;
    m_nRankKind = -1;
    m_nMyRank[0] = m_nMyRank[1] = -1;
    m_nMyScore[0] = m_nMyScore[1] = -1;
}

// Frame ------------------------------------------------------------------------------

void HeroSideMenu::runRankTimer(float dt)
{
    if (!runsOut(m_fRankTimer, dt))
        return;
    updateGoogleRank();
    m_fRankTimer = 10;
}

void HeroSideMenu::runMailBlink(float dt)
{
    if (!runsOut(m_fMailBlinkTimer, dt))
        return;
    blinkMailButton();
    m_fMailBlinkTimer = 5;
}

void HeroSideMenu::blinkMailButton()
{
    Node* mailbox = m_screen.m_pMainMenu ? m_screen.m_pMainMenu->getChildByTag(kTagMailbox) : nullptr;
    if (!mailbox || !UserData::getInstance()->m_bUnreadMessage)
        return;
    mailbox->runAction(Sequence::create(ScaleTo::create(0.1f, 1.7f), ScaleTo::create(0.1f, 1.3f),
                                        ScaleTo::create(0.1f, 1.5f), DelayTime::create(3)));
}

void HeroSideMenu::runAdReward()
{
    if (UserData::getInstance()->m_bUnityAdsRewarded.exchange(false))
        RequestChargeCoin();
}

// Rank text ----------------------------------------------------------------------------

void HeroSideMenu::requestGetRank(int source)
{
    log("requestMyRankGooglePlay %d", source);
    RequestRanking();
    m_fRankTimer = 1.0f;
}

void HeroSideMenu::RequestRanking()
{
    m_screen.post("/ranking_simple.php", "ranking", RequestBody::forPlayer(false), this,
                  &HeroSideMenu::OnMovRankingCompleted);
}

void HeroSideMenu::OnMovRankingCompleted(HttpClient*, HttpResponse* response)
{
    // A rank reply that fails in any way is ignored: the label keeps its text.
    ServerReply reply = judgeReply(response, ReplyFormat::Encoded);
    if (!reply.isSuccess())
        return;
    auto ranking = reply.doc.FindMember("ranking");
    if (ranking == reply.doc.MemberEnd() || !ranking->value.IsObject())
        return;
    for (const RankingMember& member : kRankingMembers) {
        auto value = ranking->value.FindMember(member.name);
        if (value == ranking->value.MemberEnd() || !value->value.IsInt())
            continue;
        (member.isRank ? m_nMyRank : m_nMyScore)[member.kind] = value->value.GetInt();
    }
}

void HeroSideMenu::updateGoogleRank()
{
    int kind = m_nRankKind + 1 > 1 ? 0 : m_nRankKind + 1;
    if (m_nMyRank[kind] <= 0)
        kind = 1 - kind;
    if (m_nMyRank[kind] <= 0)
        return;
    m_nRankKind = kind;
    onUpdateGoogleRank(kind, m_nMyRank[kind], m_nMyScore[kind]);
}

void HeroSideMenu::onUpdateGoogleRank(int kind, int rank, int)
{
    if (!m_pRankLabel || kind < 0 || kind > 1)
        return;
    const RankFormat& format = kRankFormats[kind];
    std::snprintf(m_szRankText, sizeof m_szRankText, HeroScreen::pick(format.korean, format.english), rank);
    if (m_pRankLabel->getString() == m_szRankText)
        return;
    m_pRankLabel->runAction(Sequence::create(FadeOut::create(kRankFadeSeconds),
                                             CallFuncN::create(this, &HeroSideMenu::change_rank_text),
                                             FadeIn::create(kRankFadeSeconds)));
}

void HeroSideMenu::change_rank_text(Node*)
{
    if (m_pRankLabel)
        m_pRankLabel->setString(m_szRankText);
}

// Side buttons -------------------------------------------------------------------

bool HeroSideMenu::runSideAction(int tag)
{
    for (const SideAction& action : kSideActions) {
        if (action.tag != tag)
            continue;
        if (action.run)
            (this->*action.run)();
        else
            action.host();
        return true;
    }
    return false;
}

void HeroSideMenu::onCoinShopButton()
{
    if (m_screen.m_bBattleRunning)
        return;
    m_screen.m_bBattleLeft = false;
    CoinShopCallback(nullptr);
}

void HeroSideMenu::onRankingsButton()
{
    HeroScreen::playClick();
    RankingCallback(0);
}

void HeroSideMenu::onSettingsButton()
{
    HeroScreen::playClick();
    SettingCallback(nullptr);
}

void HeroSideMenu::onMailboxButton()
{
    HeroScreen::playClick();
    PostBox();
}

void HeroSideMenu::onShareButton()
{
    const bool paid = Native::GetClientType() == kClientPaidGooglePlay;
    const std::string text =
        std::string(HeroScreen::pick(kShareKorean, kShareEnglish)) +
        GameSettings::getInstance().storePage(paid ? kPaidEditionPage : kFreeEditionPage);
    Native::shareWith(text.c_str());
}

void HeroSideMenu::onReviewButton()
{
    const int clientType = Native::GetClientType();
    const char* page = kFreeEditionPage;
    for (const ReviewPage& review : kReviewPages)
        if (review.clientType == clientType)
            page = review.page;
    Native::openWebbrowser(GameSettings::getInstance().storePage(page).c_str());
}

void HeroSideMenu::onCommunityButton()
{
    Native::openWebbrowser(GameSettings::getInstance().communityUrl.c_str());
}

void HeroSideMenu::onEventButton()
{
    if (UserData::getInstance()->m_bMojiseActive)
        RequestChargeCoinMojise();
    else
        Native::mojiseShowPopup();
}

// Gold for ads -------------------------------------------------------------------

void HeroSideMenu::LargeDialogBox()
{
    LargeDialog* dialog = LargeDialog::create(
        HeroScreen::pick(kAdOfferKorean, kAdOfferEnglish), this, &HeroSideMenu::OnTnkAdsOkButton,
        &HeroSideMenu::OnUnityAdsOkButton, &HeroSideMenu::OnLargeDialogBoxCloseButton);
    if (dialog)
        m_dialogs.addCentredDialog(dialog, "LargeDialogBox", DialogLayer::kMessageZOrder,
                                   DialogLayer::kMessageTag);
}

void HeroSideMenu::OnLargeDialogBoxCloseButton(Node* node)
{
    m_dialogs.OnMessageDialogBoxOkButton(node);
}

void HeroSideMenu::OnUnityAdsOkButton(Node* node)
{
    if (node)
        m_screen.removeChild(node, true);
    m_screen.releaseTouch("OnUnityAdsOkButton");
    Native::showUnitAds();
}

void HeroSideMenu::OnTnkAdsOkButton(Node* node)
{
    if (node)
        m_screen.removeChild(node, true);
    m_screen.releaseTouch("OnTnkAdsOkButton");
    TnkAdPlugin::setUserName(std::to_string(UserData::getInstance()->m_nUserIdx));
    TnkAdPlugin::showAdList();
}

void HeroSideMenu::RequestChargeCoin()
{
    m_screen.blockTouch("RequestChargeCoin");
    m_screen.post("/charge_coin_unityads.php", "chargeRuby", rewardBody(), this,
                  &HeroSideMenu::OnChargeCompleted);
}

void HeroSideMenu::RequestChargeCoinMojise()
{
    m_screen.blockTouch("RequestChargeCoinMojise");
    m_screen.post("/charge_coin_mojise.php", "chargeRuby", rewardBody(), this,
                  &HeroSideMenu::OnChargeMojiseCompleted);
}

void HeroSideMenu::OnChargeCompleted(HttpClient*, HttpResponse* response)
{
    m_screen.releaseTouch("OnChargeCompleted");
    showRewardOutcome(response, kVideoRewardTexts, false);
}

void HeroSideMenu::OnChargeMojiseCompleted(HttpClient*, HttpResponse* response)
{
    m_screen.releaseTouch("OnChargeMojiseCompleted");
    showRewardOutcome(response, kEventRewardTexts, true);
}

void HeroSideMenu::showRewardOutcome(HttpResponse* response, const RewardTexts& texts, bool eventReward)
{
    if (!response || !response->isSucceeded() || response->getResponseData().empty()) {
        m_dialogs.MessageDialogBox(HeroScreen::pick(texts.transportKorean, kRewardTransportEnglish));
        return;
    }
    const std::vector<char>& body = response->getResponseData();
    const int gold = parsingChargeResult(body.data(), static_cast<int>(body.size()));
    char text[256];
    if (gold >= 1) {
        if (Node* event = eventReward && m_screen.m_pMainMenu
                              ? m_screen.m_pMainMenu->getChildByTag(kTagEventButton)
                              : nullptr)
            event->setVisible(false);
        m_status.OnUserDataChangedCallbackWithCoin(nullptr);
        std::snprintf(text, sizeof text, HeroScreen::pick(texts.successKorean, kRewardSuccessEnglish), gold);
    } else {
        std::snprintf(text, sizeof text, HeroScreen::pick(texts.failureKorean, kRewardFailureEnglish), gold);
    }
    m_dialogs.MessageDialogBox(text);
}

int HeroSideMenu::parsingChargeResult(const char* body, int length)
{
    ServerReply reply =
        judgeReplyBody(body, length > 0 ? static_cast<size_t>(length) : 0, ReplyFormat::PlainJson);
    // Any object counts: the amount alone decides, not the reply's "result".
    if (reply.status == ServerReply::Status::Malformed)
        return -1;
    reply.applyUserDocument();
    const rapidjson::Value& doc = reply.doc;
    if (auto coin = doc.FindMember("coin"); coin != doc.MemberEnd() && coin->value.IsInt())
        ClampCoin(coin->value.GetInt());
    auto price = doc.FindMember("price");
    return price != doc.MemberEnd() && price->value.IsInt() ? price->value.GetInt() : 0;
}

// Popups -------------------------------------------------------------------------

void HeroSideMenu::openTopPopup(int kind, const char* place, const std::function<BaseLayer*()>& create)
{
    Node* open = m_screen.getChildByTag(kTagTopPopup);
    auto* openPopup = dynamic_cast<BaseLayer*>(open);
    if (openPopup && openPopup->m_nPopupKind == kind)
        return;
    m_screen.blockTouch(place);
    // Another popup in this place gives way without its close handler.
    if (open)
        m_screen.removeChild(open, true);
    BaseLayer* popup = create();
    if (!popup)
        return;
    popup->setPosition(0, 0);
    popup->setTag(kTagTopPopup);
    popup->m_nPopupKind = kind;
    popup->setScale(kTopPopupScale);
    m_screen.addChild(popup, kTopPopupZOrder);
}

void HeroSideMenu::CoinShopCallback(Node*)
{
    openTopPopup(kCoinShopKind, "CoinShopCallback", [this]() -> BaseLayer* {
        ShopView* shop = ShopView::create();
        shop->SetCloseCallback(&m_dialogs, &HeroDialogs::CloseCallback);
        shop->SetChangedCallback(&m_status, &HeroStatus::OnUserDataChangedCallbackWithCoin);
        return shop;
    });
}

void HeroSideMenu::RankingCallback(int tab)
{
    openTopPopup(kRankingsKind, "RankingCallback", [this, tab]() -> BaseLayer* {
        RankingView* popup = RankingView::create();
        popup->initWithLayer(&m_screen);
        popup->m_nTab = tab;
        popup->SetCloseCallback(&m_dialogs, &HeroDialogs::CloseCallback);
        return popup;
    });
}

void HeroSideMenu::SettingCallback(Node*)
{
    openTopPopup(kSettingsKind, "SettingCallback", [this]() -> BaseLayer* {
        SettingView* popup = SettingView::create();
        popup->initWithLayer(&m_screen);
        popup->SetCloseCallback(&m_dialogs, &HeroDialogs::CloseCallback);
        return popup;
    });
}

void HeroSideMenu::RouletteBox()
{
    RouletteView* popup = RouletteView::create();
    popup->SetCloseCallback(&m_dialogs, &HeroDialogs::CloseCallback);
    popup->SetChangedCallback(&m_status, &HeroStatus::OnUserDataChangedCallbackWithCoin);
    m_screen.blockTouch("RouletteBox");
    popup->setPosition(0, 0);
    m_screen.addChild(popup, kSidePopupZOrder, kTagRoulette);
}

void HeroSideMenu::PostBox()
{
    PostView* popup = PostView::create();
    popup->initWithLayer(&m_screen);
    popup->SetChangedCallback(&m_status, &HeroStatus::OnUserDataChangedCallbackWithCoin);
    popup->SetCloseCallback(&m_dialogs, &HeroDialogs::CloseCallback);
    m_screen.blockTouch("PostBox");
    popup->setPosition(0, 0);
    m_screen.addChild(popup, kSidePopupZOrder, kTagMailboxPopup);
}
