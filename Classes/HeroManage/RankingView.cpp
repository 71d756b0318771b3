#include "RankingView.h"

#include <cstdio>
#include <cstring>

#include "LocalText.h"
#include "MessageDialog.h"
#include "ServerRequest.h"
#include "SoundManager.h"
#include "UserData.h"
#include "urlstring.h"

#include "engine/core/Scheduler.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"

using namespace engine;

namespace {

constexpr const char* kAtlas = "Images/ranking.plist";
constexpr const char* kBackImage = "Images/Back/rank_back2.png";
constexpr const char* kFont = "Fonts/Daum_SemiBold.ttf";
constexpr const char* kClickSound = "Sound/Effects/button_click.wav";
constexpr Color3B kOwnLineColor{251, 232, 135};
constexpr float kMessageDelay = 0.5f;
constexpr float kLineGap = 12; // between two texts of one line

// The four tab buttons, left to right.
struct TabButton
{
    int tag;
    int tab;
    const char* korean[2]; // the tab's picture, its "on" picture
    const char* english[2];
    float x; // from the centre
    MenuItemToggle* RankingView::*member;
};
constexpr TabButton kTabs[] = {
    {RankingView::kPowerTabTag,
     RankingView::kPowerTab,
     {"rank_tab_power.png", "rank_tab_power_on.png"},
     {"rank_tab_en_power.png", "rank_tab_en_power_on.png"},
     -229,
     &RankingView::m_pPowerTab},
    {RankingView::kStageTabTag,
     RankingView::kStageTab,
     {"rank_tab_stage.png", "rank_tab_stage_on.png"},
     {"rank_tab_en_stage.png", "rank_tab_en_stage_on.png"},
     -96,
     &RankingView::m_pStageTab},
    {RankingView::kMultiTabTag,
     RankingView::kMultiTab,
     {"rank_tab_multi.png", "rank_tab_multi_on.png"},
     {"rank_tab_en_multi.png", "rank_tab_en_multi_on.png"},
     37,
     &RankingView::m_pMultiTab},
    {RankingView::kNoticeTabTag,
     RankingView::kNoticeTab,
     {"rank_tab_notice.png", "rank_tab_notice_on.png"},
     {"rank_tab_en_notice.png", "rank_tab_en_notice_on.png"},
     171,
     &RankingView::m_pNoticeTab},
};

// The leaderboard each tab shows (the notice tab shows none).
struct RankBoard
{
    int tab;
    RankList RankingView::*list;
};
constexpr RankBoard kBoards[] = {
    {RankingView::kPowerTab, &RankingView::m_PowerList},
    {RankingView::kStageTab, &RankingView::m_StageList},
    {RankingView::kMultiTab, &RankingView::m_TotalList},
};

// The reply's own members and the list each fills.
struct ListMembers
{
    const char* rank;
    const char* score;
    const char* rows;
    RankList RankingView::*list;
};
constexpr ListMembers kListMembers[] = {
    {"myrank_power", "myscore_power", "power", &RankingView::m_PowerList},
    {"myrank_stage", "myscore_stage", "stage", &RankingView::m_StageList},
    {"myrank_total", "myscore_total", "total", &RankingView::m_TotalList},
};

void readInt(const rapidjson::Value& object, const char* name, int32_t& into)
{
    auto member = object.FindMember(name);
    if (member != object.MemberEnd() && member->value.IsInt())
        into = member->value.GetInt();
}

// Cut to what the row keeps, never in the middle of a character.
void copyName(const char* text, size_t length, char (&into)[RankList::kNameBytes])
{
    size_t kept = std::min(length, sizeof into - 1);
    if (kept < length)
        while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80)
            --kept;
    std::memcpy(into, text, kept);
    into[kept] = '\0';
}

// Rows are numbered by position; an element without an integer "rank" does not count.
void readRows(const rapidjson::Value& rows, RankList& list)
{
    int row = 0;
    for (const rapidjson::Value& element : rows.GetArray()) {
        if (row == RankList::kRows)
            break;
        if (!element.IsObject())
            continue;
        auto rank = element.FindMember("rank");
        if (rank == element.MemberEnd() || !rank->value.IsInt())
            continue;
        auto name = element.FindMember("name");
        if (name != element.MemberEnd() && name->value.IsString())
            copyName(name->value.GetString(), name->value.GetStringLength(), list.names[row]);
        readInt(element, "grade", list.grades[row]);
        readInt(element, "score", list.scores[row]);
        ++row;
    }
}

std::string format(const char* pattern, int value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

RankingView* RankingView::create()
{
    auto* view = new RankingView();
    view->autorelease();
    return view;
}

RankingView::RankingView() : m_ptCenter(m_winSize.width / 2, m_winSize.height / 2)
{
}

bool RankingView::initWithLayer(Node*)
{
    setTouchEnabled(true);
    setSwallowsTouches(true);
    return true;
}

void RankingView::onEnter()
{
    BaseLayer::onEnter();
    setKeypadEnabled(true);
    initRankerData();
    CreateListBack();
    CreateCloseButton();
    CreateSettingButtons();
    CreateRankerList();
    RequestRanking();
}

void RankingView::onExit()
{
    // Closed (by the back key) before the reply: the overlay must not outlive the popup.
    if (m_bRequestPending)
        EndServerRequest(m_bRequestPending);
    TextureCache::getInstance().removeTextureForKey(kBackImage);
    SpriteFrameCache::getInstance().removeSpriteFramesFromFile(kAtlas);
    BaseLayer::onExit();
}

void RankingView::initRankerData()
{
    m_PowerList = m_StageList = m_TotalList = RankList();
}

Label* RankingView::addLabel(float size, Vec2 anchor, Vec2 position, const Color3B& color)
{
    Label* label = Label::createWithTTF("", kFont, size);
    if (!label)
        return nullptr;
    label->setAnchorPoint(anchor);
    label->setPosition(m_ptCenter + position);
    label->setColor(color);
    return label;
}

void RankingView::CreateListBack()
{
    SpriteFrameCache::getInstance().addSpriteFramesWithFile(kAtlas);
    if (Sprite* back = Sprite::create(kBackImage)) {
        back->setPosition(m_ptCenter.x, m_ptCenter.y - 7);
        addChild(back, 0);
    }
    m_pMyBack = Sprite::createWithSpriteFrameName("rank_myback.png");
    if (m_pMyBack) {
        m_pMyBack->setPosition(m_ptCenter.x, m_ptCenter.y + 181);
        m_pMyBack->setScale(0.8f);
        addChild(m_pMyBack, 5);
    }
    m_pInfoLabel = addLabel(25, {0.5f, 0.5f}, {0, 0});
    if (m_pInfoLabel)
        addChild(m_pInfoLabel, 2);
    m_pNoticeLabel = addLabel(22, {0.5f, 0.5f}, {0, -30});
    if (m_pNoticeLabel) {
        m_pNoticeLabel->setDimensions(Size(500, 480));
        m_pNoticeLabel->setAlignment(TextHAlignment::Left, TextVAlignment::Top);
        addChild(m_pNoticeLabel, 2);
    }
}

void RankingView::CreateCloseButton()
{
    MenuItemImage* close = MenuItemImage::create(
        "Images/btn_close_normal.png", "Images/btn_close_selected.png", this, &RankingView::ButtonCallback);
    if (close) {
        close->setPosition(m_ptCenter.x + 250, m_ptCenter.y + 248);
        close->setTag(kCloseTag);
    }
    Menu* menu = Menu::create(close);
    menu->setPosition(0, 0);
    addChild(menu, 10);
}

void RankingView::CreateSettingButtons()
{
    const bool korean = isKoreanPlayer();
    Menu* menu = Menu::create();
    menu->setPosition(0, 0);
    for (const TabButton& button : kTabs) {
        const char* const* frames = korean ? button.korean : button.english;
        MenuItem* pictures[2] = {};
        for (int state = 0; state < 2; ++state)
            pictures[state] = MenuItemSprite::create(Sprite::createWithSpriteFrameName(frames[state]),
                                                     Sprite::createWithSpriteFrameName(frames[state]));
        MenuItemToggle* toggle = pictures[0] && pictures[1]
                                     ? MenuItemToggle::createWithTarget(this, &RankingView::SettingCallback,
                                                                        {pictures[0], pictures[1]})
                                     : nullptr;
        this->*button.member = toggle;
        if (!toggle)
            continue;
        toggle->setAnchorPoint({0.5f, 1});
        toggle->setPosition(m_ptCenter.x + button.x, m_ptCenter.y + 271);
        toggle->setTag(button.tag);
        toggle->setSelectedIndex(m_nTab == button.tab ? 1 : 0);
        menu->addChild(toggle);
    }
    addChild(menu, 1);
}

void RankingView::CreateRankerList()
{
    const Vec2 left{0, 0.5f}, right{1, 0.5f};
    m_pMyRankLabel = addLabel(20, left, {-230, 181}, kOwnLineColor);
    m_pMyNameLabel = addLabel(20, left, {-90, 181}, kOwnLineColor);
    m_pMyScoreLabel = addLabel(20, right, {230, 181}, kOwnLineColor);
    for (Label* label : {m_pMyRankLabel, m_pMyNameLabel, m_pMyScoreLabel})
        if (label)
            addChild(label, 8);
    for (int row = 0; row < RankList::kRows; ++row) {
        const float y = 131 - 43.0f * row;
        m_pRankLabels[row] = addLabel(24, left, {-250, y});
        m_pNameLabels[row] = addLabel(24, left, {-100, y});
        m_pScoreLabels[row] = addLabel(24, right, {250, y});
        for (Label* label : {m_pRankLabels[row], m_pNameLabels[row], m_pScoreLabels[row]})
            if (label)
                addChild(label, 8);
    }
}

// Requests ----------------------------------------------------------------------

void RankingView::RequestRanking()
{
    if (!BeginServerRequest(m_bRequestPending))
        return;
    if (m_pInfoLabel) {
        m_pInfoLabel->setString(
            localText("순위를 불러오는 중입니다.", "Receive ranking.\nPlease wait a minute."));
        m_pInfoLabel->setVisible(true);
    }
    RequestBody body = RequestBody::forPlayer(false);
    body.add("language", std::string(isKoreanPlayer() ? "kr" : "en"));
    ServerRequest::post("/rankingn.php", "ranking", body, this, &RankingView::OnMovRankingCompleted);
}

void RankingView::OnMovRankingCompleted(HttpClient*, HttpResponse* response)
{
    if (m_bRequestPending)
        EndServerRequest(m_bRequestPending);
    ServerReply reply = judgeReply(response, ReplyFormat::PlainJson);
    // No answer, or none that parses: the loading text stays until a tab is chosen.
    if (reply.status == ServerReply::Status::TransportFailed ||
        reply.status == ServerReply::Status::Malformed)
        return;
    auto ranking = reply.doc.FindMember("ranking");
    if (!reply.isSuccess() || ranking == reply.doc.MemberEnd() || !ranking->value.IsObject()) {
        reserveMessageBox(localText("오류가 발생했습니다.\n잠시후에 다시 시도해주세요..",
                                    "An Error occured.\nPlease try again\nin a few minutes."));
        return;
    }
    readRanking(ranking->value);
    showTab(m_nTab);
}

void RankingView::readRanking(const rapidjson::Value& ranking)
{
    for (const ListMembers& members : kListMembers) {
        RankList& list = this->*members.list;
        readInt(ranking, members.rank, list.myRank);
        readInt(ranking, members.score, list.myScore);
        auto rows = ranking.FindMember(members.rows);
        if (rows != ranking.MemberEnd() && rows->value.IsArray())
            readRows(rows->value, list);
    }
    auto notice = ranking.FindMember("notice");
    if (notice != ranking.MemberEnd() && notice->value.IsString() && m_pNoticeLabel) {
        std::string text = notice->value.GetString();
        // A malformed escape shows the notice as it came rather than nothing.
        urlstring::tryUrlDecode(text, text);
        m_pNoticeLabel->setString(text);
    }
}

// Tabs -------------------------------------------------------------------------

void RankingView::SettingCallback(Ref* sender)
{
    auto* item = dynamic_cast<Node*>(sender);
    if (!item)
        return;
    for (const TabButton& button : kTabs) {
        if (button.tag == item->getTag()) {
            showTab(button.tab);
            SoundManager::sharedManager()->PlayEffect(kClickSound, false);
            return;
        }
    }
}

void RankingView::showTab(int tab)
{
    for (const TabButton& button : kTabs)
        if (MenuItemToggle* toggle = this->*button.member)
            toggle->setSelectedIndex(button.tab == tab ? 1 : 0);
    for (const RankBoard& board : kBoards) {
        if (board.tab == tab) {
            setShowRankingBase(true);
            SetRankerList(this->*board.list);
            return;
        }
    }
    if (tab == kNoticeTab)
        setShowRankingBase(false);
}

void RankingView::setShowRankingBase(bool show)
{
    for (Node* node : {static_cast<Node*>(m_pMyBack), static_cast<Node*>(m_pMyRankLabel),
                       static_cast<Node*>(m_pMyNameLabel), static_cast<Node*>(m_pMyScoreLabel)})
        if (node)
            node->setVisible(show);
    for (int row = 0; row < RankList::kRows; ++row)
        for (Label* label : {m_pRankLabels[row], m_pNameLabels[row], m_pScoreLabels[row]})
            if (label)
                label->setVisible(show);
    if (m_pNoticeLabel)
        m_pNoticeLabel->setVisible(!show);
    if (m_pInfoLabel)
        m_pInfoLabel->setVisible(false);
}

// A long name or rank is drawn smaller rather than into the text after it on its line
// (`next` is right-aligned, so where it starts depends on its text).
void RankingView::fitBefore(Label* text, const Label* next)
{
    if (!text || !next)
        return;
    const float nextStart = next->getPositionX() - next->getContentSize().width * next->getAnchorPoint().x;
    text->setWidthLimit(std::max(1.0f, nextStart - kLineGap - text->getPositionX()));
}

void RankingView::SetRankerList(const RankList& list)
{
    const bool korean = isKoreanPlayer();
    const bool multi = &list == &m_TotalList;
    const char* scoreFormat = multi ? (korean ? "%d 승 " : "Win %d") : "%d";
    auto setText = [](Label* label, const std::string& text) {
        if (label)
            label->setString(text);
    };
    setText(m_pMyRankLabel, list.myRank >= 1 ? format(korean ? "%d위 " : "%d", list.myRank) : "-");
    setText(m_pMyNameLabel, UserData::getInstance()->m_strUserName + " ");
    setText(m_pMyScoreLabel, list.myScore < 1 ? "0" : format(scoreFormat, list.myScore));
    fitBefore(m_pMyRankLabel, m_pMyNameLabel);
    fitBefore(m_pMyNameLabel, m_pMyScoreLabel);
    bool anyRow = false;
    for (int row = 0; row < RankList::kRows; ++row) {
        const bool filled = list.scores[row] > 0;
        anyRow = anyRow || filled;
        setText(m_pRankLabels[row], filled ? format(korean ? "%d위 " : "Rank.%d", row + 1) : "");
        setText(m_pNameLabels[row], filled ? std::string(list.names[row]) + " " : "");
        setText(m_pScoreLabels[row], filled ? format(scoreFormat, list.scores[row]) : "");
        fitBefore(m_pNameLabels[row], m_pScoreLabels[row]);
    }
    if (!m_pInfoLabel)
        return;
    if (anyRow)
        m_pInfoLabel->setString(" ");
    else if (multi)
        m_pInfoLabel->setString(
            localText("멀티플레이 랭킹\n준비중입니다.", "Multi-player Ranking will be open soon.."));
    else
        m_pInfoLabel->setString(localText("랭킹 기록이 없습니다.", "No ranking data."));
    m_pInfoLabel->setVisible(true);
}

// Closing and the message box ------------------------------------------------------

void RankingView::ButtonCallback(Ref* sender)
{
    SoundManager::sharedManager()->PlayEffect(kClickSound, false);
    auto* item = dynamic_cast<Node*>(sender);
    if (item && item->getTag() == kCloseTag)
        keyBackClicked();
}

void RankingView::keyBackClicked()
{
    m_pCloseCallback.run(this);
}

bool RankingView::onTouchBegan(Touch*)
{
    return true;
}

void RankingView::reserveMessageBox(const std::string& text)
{
    m_strMessage = text;
    scheduleOnce(&RankingView::scheduledMessageBox, kMessageDelay);
}

void RankingView::scheduledMessageBox(float)
{
    MessageBox(m_strMessage);
}

void RankingView::MessageBox(const std::string& text)
{
    MessageDialog* box =
        MessageDialog::create(text.c_str(), this, &RankingView::OnMessageBoxOkButton, nullptr);
    if (!box)
        return;
    box->setPosition(m_ptCenter);
    addChild(box, kMessageBoxZOrder, kMessageBoxTag);
}

void RankingView::OnMessageBoxOkButton(Node* node)
{
    if (node)
        removeChild(node, true);
}
