// The side of the main screen: the rank text in the top-right corner, which
// alternates between the player's power rank and weekly battle rank, the
// popups and links the side buttons open, and the gold credited for watching
// an ad or for the event offer.

#include "HeroLayer.h"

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
struct HeroLayer::RewardTexts
{
    const char* transportKorean;
    const char* successKorean;
    const char* failureKorean;
};
static constexpr HeroLayer::RewardTexts kVideoRewardTexts = {"광고 시청 확인중에 오류가 발생했습니다.",
                                                             "광고시청으로\n %d골드를 획득하였습니다.",
                                                             "광고 시청 확인에 실패했습니다. (ERR0%d0100),"};
static constexpr HeroLayer::RewardTexts kEventRewardTexts = {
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
constexpr int kTagMailbox = 1014;
constexpr int kSidePopupZOrder = 3;
constexpr int kCoinShopKind = 1022;

constexpr int kTagEventButton = 31;

// The side buttons of the main menu and what each does: a step of the
// screen, or a call to the host.
struct SideAction
{
    int tag;
    void (HeroLayer::*run)();
    void (*host)() = nullptr;
};
constexpr SideAction kSideActions[] = {
    {15, &HeroLayer::onCoinShopButton},
    {16, &HeroLayer::onSettingsButton},
    {17, &HeroLayer::RouletteBox},
    {18, &HeroLayer::onRankingsButton},
    {19, &HeroLayer::onShareButton},
    {20, &HeroLayer::onReviewButton},
    {22, &HeroLayer::onMailboxButton},
    {25, nullptr, &Native::openGooglePlayLeaderBoard},
    {26, nullptr, &Native::openGooglePlayAchievement},
    {28, &HeroLayer::onCommunityButton},
    {29, &HeroLayer::onMultiplayButton},
    {30, &HeroLayer::LargeDialogBox},
    {31, &HeroLayer::onEventButton},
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

} // namespace

void HeroLayer::requestGetRank(int source)
{
    log("requestMyRankGooglePlay %d", source);
    RequestRanking();
    m_fRankTimer = 1.0f;
}

void HeroLayer::RequestRanking()
{
    ServerRequest::post("/ranking_simple.php", "ranking", RequestBody::forPlayer(false), this,
                        &HeroLayer::OnMovRankingCompleted);
}

void HeroLayer::OnMovRankingCompleted(HttpClient*, HttpResponse* response)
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

void HeroLayer::updateGoogleRank()
{
    int kind = m_nRankKind + 1 > 1 ? 0 : m_nRankKind + 1;
    if (m_nMyRank[kind] <= 0)
        kind = 1 - kind;
    if (m_nMyRank[kind] <= 0)
        return;
    m_nRankKind = kind;
    onUpdateGoogleRank(kind, m_nMyRank[kind], m_nMyScore[kind]);
}

void HeroLayer::onUpdateGoogleRank(int kind, int rank, int)
{
    if (!m_pRankLabel || kind < 0 || kind > 1)
        return;
    const RankFormat& format = kRankFormats[kind];
    std::snprintf(m_szRankText, sizeof m_szRankText, pick(format.korean, format.english), rank);
    if (m_pRankLabel->getString() == m_szRankText)
        return;
    m_pRankLabel->runAction(Sequence::create(FadeOut::create(kRankFadeSeconds),
                                             CallFuncN::create(this, &HeroLayer::change_rank_text),
                                             FadeIn::create(kRankFadeSeconds)));
}

void HeroLayer::change_rank_text(Node*)
{
    if (m_pRankLabel)
        m_pRankLabel->setString(m_szRankText);
}

// Side buttons -------------------------------------------------------------------

bool HeroLayer::runSideAction(int tag)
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

void HeroLayer::onCoinShopButton()
{
    if (m_bBattleRunning)
        return;
    m_bBattleLeft = false;
    CoinShopCallback(nullptr);
}

void HeroLayer::onRankingsButton()
{
    playClick();
    RankingCallback(0);
}

void HeroLayer::onSettingsButton()
{
    playClick();
    SettingCallback(nullptr);
}

void HeroLayer::onMailboxButton()
{
    playClick();
    PostBox();
}

void HeroLayer::onShareButton()
{
    const bool paid = Native::GetClientType() == kClientPaidGooglePlay;
    const std::string text =
        std::string(pick(kShareKorean, kShareEnglish)) +
        GameSettings::getInstance().storePage(paid ? kPaidEditionPage : kFreeEditionPage);
    Native::shareWith(text.c_str());
}

void HeroLayer::onReviewButton()
{
    const int clientType = Native::GetClientType();
    const char* page = kFreeEditionPage;
    for (const ReviewPage& review : kReviewPages)
        if (review.clientType == clientType)
            page = review.page;
    Native::openWebbrowser(GameSettings::getInstance().storePage(page).c_str());
}

void HeroLayer::onCommunityButton()
{
    Native::openWebbrowser(GameSettings::getInstance().communityUrl.c_str());
}

void HeroLayer::onEventButton()
{
    if (UserData::getInstance()->m_bMojiseActive)
        RequestChargeCoinMojise();
    else
        Native::mojiseShowPopup();
}

// Gold for ads -------------------------------------------------------------------

void HeroLayer::LargeDialogBox()
{
    LargeDialog* dialog =
        LargeDialog::create(pick(kAdOfferKorean, kAdOfferEnglish), this, &HeroLayer::OnTnkAdsOkButton,
                            &HeroLayer::OnUnityAdsOkButton, &HeroLayer::OnLargeDialogBoxCloseButton);
    if (dialog)
        m_dialogs->addCentredDialog(dialog, "LargeDialogBox", DialogLayer::kMessageZOrder,
                                    DialogLayer::kMessageTag);
}

void HeroLayer::OnLargeDialogBoxCloseButton(Node* node)
{
    m_dialogs->OnMessageDialogBoxOkButton(node);
}

void HeroLayer::OnUnityAdsOkButton(Node* node)
{
    if (node)
        removeChild(node, true);
    releaseTouch("OnUnityAdsOkButton");
    Native::showUnitAds();
}

void HeroLayer::OnTnkAdsOkButton(Node* node)
{
    if (node)
        removeChild(node, true);
    releaseTouch("OnTnkAdsOkButton");
    TnkAdPlugin::setUserName(std::to_string(UserData::getInstance()->m_nUserIdx));
    TnkAdPlugin::showAdList();
}

void HeroLayer::RequestChargeCoin()
{
    blockTouch("RequestChargeCoin");
    ServerRequest::post("/charge_coin_unityads.php", "chargeRuby", rewardBody(), this,
                        &HeroLayer::OnChargeCompleted);
}

void HeroLayer::RequestChargeCoinMojise()
{
    blockTouch("RequestChargeCoinMojise");
    ServerRequest::post("/charge_coin_mojise.php", "chargeRuby", rewardBody(), this,
                        &HeroLayer::OnChargeMojiseCompleted);
}

void HeroLayer::OnChargeCompleted(HttpClient*, HttpResponse* response)
{
    releaseTouch("OnChargeCompleted");
    showRewardOutcome(response, kVideoRewardTexts, false);
}

void HeroLayer::OnChargeMojiseCompleted(HttpClient*, HttpResponse* response)
{
    releaseTouch("OnChargeMojiseCompleted");
    showRewardOutcome(response, kEventRewardTexts, true);
}

void HeroLayer::showRewardOutcome(HttpResponse* response, const RewardTexts& texts, bool eventReward)
{
    if (!response || !response->isSucceeded() || response->getResponseData().empty()) {
        m_dialogs->MessageDialogBox(pick(texts.transportKorean, kRewardTransportEnglish));
        return;
    }
    const std::vector<char>& body = response->getResponseData();
    const int gold = parsingChargeResult(body.data(), static_cast<int>(body.size()));
    char text[256];
    if (gold >= 1) {
        if (Node* event = eventReward && m_pMainMenu ? m_pMainMenu->getChildByTag(kTagEventButton) : nullptr)
            event->setVisible(false);
        OnUserDataChangedCallbackWithCoin(nullptr);
        std::snprintf(text, sizeof text, pick(texts.successKorean, kRewardSuccessEnglish), gold);
    } else {
        std::snprintf(text, sizeof text, pick(texts.failureKorean, kRewardFailureEnglish), gold);
    }
    m_dialogs->MessageDialogBox(text);
}

int HeroLayer::parsingChargeResult(const char* body, int length)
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

void HeroLayer::openTopPopup(int kind, const char* place, const std::function<BaseLayer*()>& create)
{
    Node* open = getChildByTag(kTagTopPopup);
    auto* openPopup = dynamic_cast<BaseLayer*>(open);
    if (openPopup && openPopup->m_nPopupKind == kind)
        return;
    blockTouch(place);
    // Another popup in this place gives way without its close handler.
    if (open)
        removeChild(open, true);
    BaseLayer* popup = create();
    if (!popup)
        return;
    popup->setPosition(0, 0);
    popup->setTag(kTagTopPopup);
    popup->m_nPopupKind = kind;
    popup->setScale(kTopPopupScale);
    addChild(popup, kTopPopupZOrder);
}

void HeroLayer::CoinShopCallback(Node*)
{
    openTopPopup(kCoinShopKind, "CoinShopCallback", [this]() -> BaseLayer* {
        ShopView* shop = ShopView::create();
        shop->SetCloseCallback(m_dialogs.get(), &HeroDialogs::CloseCallback);
        shop->SetChangedCallback(this, &HeroLayer::OnUserDataChangedCallbackWithCoin);
        return shop;
    });
}

void HeroLayer::RankingCallback(int tab)
{
    openTopPopup(kRankingsKind, "RankingCallback", [this, tab]() -> BaseLayer* {
        RankingView* popup = RankingView::create();
        popup->initWithLayer(this);
        popup->m_nTab = tab;
        popup->SetCloseCallback(m_dialogs.get(), &HeroDialogs::CloseCallback);
        return popup;
    });
}

void HeroLayer::SettingCallback(Node*)
{
    openTopPopup(kSettingsKind, "SettingCallback", [this]() -> BaseLayer* {
        SettingView* popup = SettingView::create();
        popup->initWithLayer(this);
        popup->SetCloseCallback(m_dialogs.get(), &HeroDialogs::CloseCallback);
        return popup;
    });
}

void HeroLayer::RouletteBox()
{
    RouletteView* popup = RouletteView::create();
    popup->SetCloseCallback(m_dialogs.get(), &HeroDialogs::CloseCallback);
    popup->SetChangedCallback(this, &HeroLayer::OnUserDataChangedCallbackWithCoin);
    blockTouch("RouletteBox");
    popup->setPosition(0, 0);
    addChild(popup, kSidePopupZOrder, kTagRoulette);
}

void HeroLayer::PostBox()
{
    PostView* popup = PostView::create();
    popup->initWithLayer(this);
    popup->SetChangedCallback(this, &HeroLayer::OnUserDataChangedCallbackWithCoin);
    popup->SetCloseCallback(m_dialogs.get(), &HeroDialogs::CloseCallback);
    blockTouch("PostBox");
    popup->setPosition(0, 0);
    addChild(popup, kSidePopupZOrder, kTagMailbox);
}
