// The side of the main screen: the rank text in the top-right corner, which
// alternates between the player's power rank and weekly battle rank, and the
// popups the side buttons open.

#include "HeroLayer.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "PostView.h"
#include "RankingView.h"
#include "RouletteView.h"
#include "ServerRequest.h"
#include "SettingView.h"

#include "engine/action/Action.h"
#include "engine/base/Log.h"

using namespace engine;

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

// The side buttons of the main menu and what each does.
struct SideAction
{
    int tag;
    void (HeroLayer::*run)();
};
constexpr SideAction kSideActions[] = {
    {16, &HeroLayer::onSettingsButton},
    {17, &HeroLayer::RouletteBox},
    {18, &HeroLayer::onRankingsButton},
    {22, &HeroLayer::onMailboxButton},
};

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
        if (action.tag == tag) {
            (this->*action.run)();
            return true;
        }
    }
    return false;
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

void HeroLayer::RankingCallback(int tab)
{
    openTopPopup(kRankingsKind, "RankingCallback", [this, tab]() -> BaseLayer* {
        RankingView* popup = RankingView::create();
        popup->initWithLayer(this);
        popup->m_nTab = tab;
        popup->SetCloseCallback(this, &HeroLayer::CloseCallback);
        return popup;
    });
}

void HeroLayer::SettingCallback(Node*)
{
    openTopPopup(kSettingsKind, "SettingCallback", [this]() -> BaseLayer* {
        SettingView* popup = SettingView::create();
        popup->initWithLayer(this);
        popup->SetCloseCallback(this, &HeroLayer::CloseCallback);
        return popup;
    });
}

void HeroLayer::RouletteBox()
{
    RouletteView* popup = RouletteView::create();
    popup->SetCloseCallback(this, &HeroLayer::CloseCallback);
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
    popup->SetCloseCallback(this, &HeroLayer::CloseCallback);
    blockTouch("PostBox");
    popup->setPosition(0, 0);
    addChild(popup, kSidePopupZOrder, kTagMailbox);
}
