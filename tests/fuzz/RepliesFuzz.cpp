// Every reply the game judges and applies: the first byte picks the endpoint,
// the rest is the body as it arrives. The reply is handed to its screen's
// completion, then frames run so that the effects and dialogs it starts play
// out. Whatever the body, the screen reaches a defined state without a crash.
#include <functional>
#include <string>
#include <vector>

#include "CutsceneView.h"
#include "FuzzStage.h"
#include "GameSettings.h"
#include "HeroLayer.h"
#include "PostView.h"
#include "PostViewCell.h"
#include "RankingView.h"
#include "RouletteView.h"
#include "SettingView.h"
#include "ShopView.h"
#include "UserData.h"

#include "engine/platform/HttpRequest.h"
#include "engine/platform/HttpResponse.h"

namespace {

using engine::HttpResponse;

struct Endpoint
{
    const char* name;
    std::function<void(HeroLayer*, HttpResponse*)> complete;
};

// The cutscene view on top of the main screen, as the tutorial opens it.
CutsceneView* openCutscene(HeroLayer* screen)
{
    auto* view = CutsceneView::create();
    view->SetCloseCallback(&screen->dialogs(), &HeroDialogs::CloseCutsceneCallback);
    screen->addChild(view, 99, 1099);
    return view;
}

// The popup of type View the screen's own opener put on it.
template <class View> View* popupOn(HeroLayer* screen)
{
    for (engine::Node* child : screen->getChildren())
        if (auto* view = dynamic_cast<View*>(child))
            return view;
    return nullptr;
}

// Opens a popup with the screen's opener and hands the reply to `completion` of it.
template <class View>
void completeOn(HeroLayer* screen, const std::function<void()>& open,
                void (View::*completion)(engine::HttpClient*, HttpResponse*), HttpResponse* response)
{
    open();
    fuzz::runFrames(1);
    if (View* view = popupOn<View>(screen))
        (view->*completion)(nullptr, response);
}

// Hands `body` to `complete` as a successful HTTP 200 answer to a request tagged `tag`.
void answer(const char* tag, std::vector<char> body, const std::function<void(HttpResponse*)>& complete)
{
    auto* request = new engine::HttpRequest();
    request->setTag(tag);
    auto* response = new HttpResponse(request);
    response->setSucceeded(true);
    response->setResponseCode(200);
    response->setResponseData(std::move(body));
    complete(response);
    response->release();
    request->release();
}

// The first row of the open mailbox after a list of one message, as the table builds it.
PostViewCell* mailboxRow(HeroLayer* screen)
{
    screen->sideMenu().PostBox();
    fuzz::runFrames(1);
    PostView* mailbox = popupOn<PostView>(screen);
    if (!mailbox)
        return nullptr;
    const std::string list =
        R"({"PostList":[{"id":7,"sender":"GM","msg":"Gift","item_type":1,"item_count":500}]})";
    answer("PostList", std::vector<char>(list.begin(), list.end()),
           [mailbox](HttpResponse* r) { mailbox->OnPostListCompleted(nullptr, r); });
    return dynamic_cast<PostViewCell*>(mailbox->tableCellAtIndex(mailbox->getTable(), 0));
}

const std::vector<Endpoint>& endpoints()
{
    static const std::vector<Endpoint> all = {
        {"userinfo",
         [](HeroLayer*, HttpResponse* r) { UserData::getInstance()->OnDownloadCompleted(nullptr, r); }},
        {"ranking_simple",
         [](HeroLayer* s, HttpResponse* r) { s->sideMenu().OnMovRankingCompleted(nullptr, r); }},
        {"upgrade",
         [](HeroLayer* s, HttpResponse* r) {
             s->status().m_nSelectedEquip = 0;
             s->m_bRequestPending = true;
             s->forge().OnUpgradeCompleted(nullptr, r);
         }},
        {"enchant",
         [](HeroLayer* s, HttpResponse* r) {
             s->status().m_nSelectedEquip = 0;
             s->m_bRequestPending = true;
             s->forge().OnEnchantCompleted(nullptr, r);
         }},
        {"buyequip",
         [](HeroLayer* s, HttpResponse* r) {
             s->forge().m_nBuyEquipType = 3;
             s->m_bRequestPending = true;
             s->forge().OnBuyEquipCompleted(nullptr, r);
         }},
        {"cutscene", [](HeroLayer* s, HttpResponse* r) { openCutscene(s)->OnCutsceneCompleted(nullptr, r); }},
        {"sendname",
         [](HeroLayer* s, HttpResponse* r) { openCutscene(s)->OnMovChangeNameCompleted(nullptr, r); }},
        {"battle",
         [](HeroLayer* s, HttpResponse* r) {
             s->m_bRequestPending = true;
             s->battle().OnBattleCompleted(nullptr, r);
         }},
        {"battle_report",
         [](HeroLayer* s, HttpResponse* r) {
             s->m_bRequestPending = true;
             s->m_bBattleRunning = true;
             s->battle().OnBattleDmgCompleted(nullptr, r);
         }},
        {"battle_final_report",
         [](HeroLayer* s, HttpResponse* r) {
             s->m_bRequestPending = true;
             s->battle().m_bLastWaveReported = true;
             s->battle().OnBattleDmgCompleted(nullptr, r);
         }},
        {"reward_ads", [](HeroLayer* s, HttpResponse* r) { s->sideMenu().OnChargeCompleted(nullptr, r); }},
        {"reward_mojise",
         [](HeroLayer* s, HttpResponse* r) { s->sideMenu().OnChargeMojiseCompleted(nullptr, r); }},
        {"shop_charge",
         [](HeroLayer* s, HttpResponse* r) {
             completeOn<ShopView>(
                 s, [s] { s->sideMenu().CoinShopCallback(nullptr); }, &ShopView::OnChargeCompleted, r);
         }},
        {"roulette_spin",
         [](HeroLayer* s, HttpResponse* r) {
             completeOn<RouletteView>(
                 s, [s] { s->sideMenu().RouletteBox(); }, &RouletteView::OnRouletteCompleted, r);
         }},
        {"roulette_pack",
         [](HeroLayer* s, HttpResponse* r) {
             completeOn<RouletteView>(
                 s, [s] { s->sideMenu().RouletteBox(); }, &RouletteView::OnTicketCompleted, r);
         }},
        {"mail_list",
         [](HeroLayer* s, HttpResponse* r) {
             completeOn<PostView>(
                 s, [s] { s->sideMenu().PostBox(); }, &PostView::OnPostListCompleted, r);
         }},
        {"mail_receive_all",
         [](HeroLayer* s, HttpResponse* r) {
             completeOn<PostView>(
                 s, [s] { s->sideMenu().PostBox(); }, &PostView::onSendRecvPostComplete, r);
         }},
        {"mail_receive",
         [](HeroLayer* s, HttpResponse* r) {
             if (PostViewCell* row = mailboxRow(s))
                 row->onSendRecvPostComplete(nullptr, r);
         }},
        {"rankings",
         [](HeroLayer* s, HttpResponse* r) {
             completeOn<RankingView>(
                 s, [s] { s->sideMenu().RankingCallback(RankingView::kPowerTab); },
                 &RankingView::OnMovRankingCompleted, r);
         }},
        {"settings_push",
         [](HeroLayer* s, HttpResponse* r) {
             completeOn<SettingView>(
                 s, [s] { s->sideMenu().SettingCallback(nullptr); }, &SettingView::OnMovChangePushCompleted,
                 r);
         }},
        {"settings_coupon",
         [](HeroLayer* s, HttpResponse* r) {
             completeOn<SettingView>(
                 s, [s] { s->sideMenu().SettingCallback(nullptr); }, &SettingView::OnMovUseCouponCompleted,
                 r);
         }},
        {"mp_create", [](HeroLayer* s, HttpResponse* r) { s->multiplay().OnMultiplayCreateCompleted(nullptr, r); }},
        {"mp_checkin", [](HeroLayer* s, HttpResponse* r) { s->multiplay().OnMultiplayCheckinCompleted(nullptr, r); }},
        {"mp_check_result",
         [](HeroLayer* s, HttpResponse* r) {
             s->multiplay().m_nMpState = HeroMultiplay::kMpStarting;
             s->multiplay().m_bMpMaster = true;
             s->multiplay().OnMultiplayCheckResultCompleted(nullptr, r);
         }},
        {"mp_end",
         [](HeroLayer* s, HttpResponse* r) {
             s->multiplay().m_nMpState = HeroMultiplay::kMpFinishing;
             s->multiplay().m_bMpMaster = true;
             s->multiplay().OnMultiplayEndCompleted(nullptr, r);
         }},
        {"mp_close", [](HeroLayer* s, HttpResponse* r) { s->multiplay().OnMultiplayCloseCompleted(nullptr, r); }},
    };
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::prepareStage();
    // Requests the screens send on their own (the rank text) find nobody listening.
    GameSettings::getInstance().gameServer = "127.0.0.1:9";
    const Endpoint& endpoint = endpoints()[data[0] % endpoints().size()];

    UserData::getInstance()->ResetUserData();
    HeroLayer* screen = HeroLayer::create();
    fuzz::runScreen(screen);

    answer(endpoint.name, std::vector<char>(data + 1, data + size),
           [&](HttpResponse* r) { endpoint.complete(screen, r); });

    fuzz::runFrames(150); // five seconds: effects, captions and deferred boxes
    fuzz::endInput();
    return 0;
}
