// The dungeon battle: the request for the current enemy and the server's
// verdicts, the dungeon intro, the tap battle screen with its hits and damage
// reports, the victory and dungeon-complete dialogs, and leaving. The server
// decides who is fought and what is won; the client rolls each hit's damage
// and gold at once and reports their sums in batches.

#include "HeroBattle.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "BattleArithmetic.h"
#include "Elements.h"
#include "GameSettings.h"
#include "LocalText.h"
#include "Native.h"
#include "QuestDialog.h"
#include "ServerRequest.h"
#include "SoundManager.h"
#include "UserData.h"
#include "urlstring.h"

#include "engine/action/Action.h"
#include "engine/base/Log.h"

using namespace engine;

namespace {

constexpr const char* kBattlePath = "/battle_v2.php";
constexpr const char* kBattleTag = "battle";
constexpr int kBattleErrorKind = 1; // of showErrorDialog

constexpr int kNoBattleLeft = 930;
constexpr int kAllDungeonsCleared = 931;
// The older list form of the "battle" object, which this client does not play.
constexpr int kListFormVersion = 1;

// Name bar of the dungeon intro.
constexpr int kNameBarZOrder = 15;
constexpr int kNameLabelZOrder = 16;
constexpr int kNameLabelTag = 81123;

// The victory and dungeon-complete dialogs.
constexpr int kBattleDialogPortrait = 6;

// Battle screen layout (design points; W and H are the window size).
constexpr int kDimZOrder = 6;
constexpr uint8_t kDimOpacity = 150;
constexpr int kPanelZOrder = 7;
constexpr float kPanelScale = 1.5f;
constexpr float kPanelTextSize = 18;
constexpr float kAttrTableScale = 2.0f / 3;
constexpr int kMobZOrder = 7;
constexpr float kMobScale = 1.55f;
constexpr int kGetoutZOrder = 15;
constexpr float kGetoutScale = 1.5f;
constexpr Size kHpBarBackSize{250, 28};
constexpr int kHpBarBackZOrder = 13;
constexpr int kHpBarZOrder = 14;
constexpr float kBattleTextSize = 26;
constexpr int kBattleTextZOrder = 10;
constexpr float kTopRowDrop = 31.5f; // the labels' row below the top edge
constexpr float kWaveLabelX = 430;
constexpr float kHeaderTextGap = 14;

// Taps count inside the central box (a quarter of the window in from each
// edge); the leave button's corner is the bottom right.
constexpr float kLeaveCornerWidth = 180;
constexpr float kLeaveCornerHeight = 100;

// The report goes out after this many seconds, renewed by a hit in the last second.
constexpr float kReportDelay = 3;
constexpr float kReportRenewal = 1;

constexpr const char* kHitSound = "Sound/Effects/sword.wav";

// Interstitials after battle dialogs: a draw of 0…100 up to this shows one,
// after which the next closings show none until the counter passes this many.
constexpr int kAdsChance = 5;
constexpr int kAdsPause = 4;

constexpr LocalText kSoldier = {"군인", "Soldier"};
constexpr LocalText kNoBattleLeftText = {
    "전투 횟수는 제한을 두다니! 횟수를 모두 소모하면 기다려야된다구?!..이런 젠장\n기다리기 싫으면 다른 "
    "방법을 "
    "찾아봐!! 분명 길이 있을거야!!",
    "There is a limitation on battle counts! After running out of all counts, we have to wait!! damn "
    "it\n.If you don’t want to wait, you had better find other ways!! Clearly, there is another way!!"};
constexpr LocalText kAllClearedText = {"던전은 전부 깨끗합니다. 멀티플레이를 해보세요.",
                                       "Dungeon All Cleared"};

// The panel's text by the player's element 0…6; any other value uses the last.
constexpr LocalText kPlayerElementFormats[] = {
    {"내속성 : 없음 (%d%%)", "Elemental : None(%d%%)"}, {"내속성 : 물 (%d%%)", "Elemental : Water(%d%%)"},
    {"내속성 : 불 (%d%%)", "Elemental : Fire(%d%%)"},   {"내속성 : 나무 (%d%%)", "Elemental : Wood(%d%%)"},
    {"내속성 : 바람 (%d%%)", "Elemental : Wind(%d%%)"}, {"내속성 : 암흑 (%d%%)", "Elemental : Dark(%d%%)"},
    {"내속성 : 빛 (%d%%)", "Elemental : Light(%d%%)"},  {"내속성 : ??? (%d%%)", "Elemental : Unknown(%d%%)"},
};
// The name label's text by the enemy's element 1…6 (0 shows the name alone);
// any other value uses the last.
constexpr LocalText kEnemyElementFormats[] = {
    {"%s", "%s"},
    {"%s (물)", "%s (Water)"},
    {"%s (불)", "%s (Fire)"},
    {"%s (나무)", "%s (Wood)"},
    {"%s (바람)", "%s (Wind)"},
    {"%s (암흑)", "%s (Dark)"},
    {"%s (빛)", "%s (Light)"},
    {"%s (?]", "%s (Unknown)"},
};

template <size_t N> const LocalText& byElement(const LocalText (&formats)[N], int element)
{
    return element >= 0 && element < static_cast<int>(N) - 1 ? formats[element] : formats[N - 1];
}

// The dungeon-complete dialog lists each positive reward in this order.
struct RewardPiece
{
    int32_t HeroBattle::*amount;
    LocalText format;
};
constexpr RewardPiece kRewardPieces[] = {
    {&HeroBattle::m_nRewardCoin, {"골드 %dG ", "Gold %dG"}},
    {&HeroBattle::m_nRewardAbp, {"장비보호권 %d개 ", "EquipProtecter %dea"}},
    {&HeroBattle::m_nRewardTicket, {"룰렛티켓 %d장 ", "Roulette Ticket %dea"}},
    {&HeroBattle::m_nRewardLife, {"전투권 %d장 ", "battle-life %dea"}},
};

// A member of a "battle" object, only when present with the stated type.
std::optional<int32_t> intOf(const rapidjson::Value& object, const char* name)
{
    auto member = object.FindMember(name);
    if (member == object.MemberEnd() || !member->value.IsInt())
        return std::nullopt;
    return member->value.GetInt();
}

// A 32-bit or 64-bit integer member, held within the int range.
std::optional<int32_t> wideIntOf(const rapidjson::Value& object, const char* name)
{
    auto member = object.FindMember(name);
    if (member == object.MemberEnd() || !member->value.IsInt64())
        return std::nullopt;
    return static_cast<int32_t>(std::clamp<int64_t>(member->value.GetInt64(), INT_MIN, INT_MAX));
}

void readInt(const rapidjson::Value& object, const char* name, int32_t& into)
{
    if (auto value = intOf(object, name))
        into = *value;
}

void readText(const rapidjson::Value& object, const char* name, std::string& into)
{
    auto member = object.FindMember(name);
    if (member != object.MemberEnd() && member->value.IsString())
        into.assign(member->value.GetString(), member->value.GetStringLength());
}

template <class T> void removeAndForget(Node* parent, T*& node)
{
    if (node)
        parent->removeChild(node, true);
    node = nullptr;
}

// The whole text, however long the server's names are (a cut could split a character).
template <class... Args> std::string format(const char* pattern, Args... args)
{
    const int length = std::snprintf(nullptr, 0, pattern, args...);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, args...);
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

HeroBattle* HeroBattle::create(HeroScreen& screen, HeroStatus& status, HeroDialogs& dialogs,
                               BattleStage& stage)
{
    auto* battle = new HeroBattle(screen, status, dialogs, stage);
    battle->autorelease();
    return battle;
}

// The request and its reply -----------------------------------------------------------

void HeroBattle::onBattleButton()
{
    m_screen.m_bBattleLeft = false;
    m_nDungeonProgress = 0;
    m_screen.blockTouch("Menucallbalck - battle");
    RequestBattle();
}

void HeroBattle::clearBattleBookkeeping()
{
    m_nHitCount = m_nDamageSum = m_nEarnedSum = 0;
    m_nOpenScript = m_nCloseScript = 0;
    m_nRewardCoin = m_nRewardAbp = m_nRewardTicket = m_nRewardLife = 0;
}

void HeroBattle::RequestBattle()
{
    // Sent even while another request is pending (the victory's OK may come
    // before the final report's reply); the client sends its requests in order.
    m_screen.m_bRequestPending = true;
    m_screen.EnableLoadingOnTop();
    if (!m_screen.m_bBattleLeft)
        m_screen.blockTouch("RequestBattle");
    clearBattleBookkeeping();
    m_screen.post(kBattlePath, kBattleTag, RequestBody::forPlayer(), this, &HeroBattle::OnBattleCompleted);
}

void HeroBattle::OnBattleCompleted(HttpClient*, HttpResponse* response)
{
    m_screen.EndServerRequest(m_screen.m_bRequestPending);
    handleBattleReply(response);
    sendQueuedReport();
}

void HeroBattle::readDungeonValues(const rapidjson::Value& battle)
{
    UserData* user = UserData::getInstance();
    readInt(battle, "battled", user->m_nBattled);
    if (auto battleTime = wideIntOf(battle, "battletime"))
        user->m_nBattleTime = *battleTime;
    readText(battle, "dname", m_strDungeonName);
    readText(battle, "dnamekr", m_strDungeonNameKr);
    readInt(battle, "dlength", m_nDungeonLength);
    readInt(battle, "dprogress", m_nDungeonProgress);
    readInt(battle, "reward_coin", m_nRewardCoin);
    readInt(battle, "reward_abp", m_nRewardAbp);
    readInt(battle, "reward_ticket", m_nRewardTicket);
    readInt(battle, "reward_life", m_nRewardLife);
    readInt(battle, "openscript", m_nOpenScript);
    readInt(battle, "closescript", m_nCloseScript);
}

void HeroBattle::readEnemyValues(const rapidjson::Value& battle, bool withAdvantage)
{
    readText(battle, "name", m_strEnemyName);
    readText(battle, "namekr", m_strEnemyNameKr);
    m_nEnemyAttr = intOf(battle, "attribute").value_or(0);
    m_nEnemyIcon = intOf(battle, "icon").value_or(-1);
    m_nEnemyCoin = wideIntOf(battle, "enemy_coin").value_or(0);
    m_nEnemyDef = intOf(battle, "enemy_def").value_or(0);
    m_nEnemyMaxHp = wideIntOf(battle, "enemy_hp").value_or(0);
    m_nEnemyNowHp = wideIntOf(battle, "enemy_nowhp").value_or(0);
    if (!withAdvantage)
        return;
    m_nEnemyAttrDmg = intOf(battle, "enemy_attrdmg").value_or(0);
    m_nEnemyAttrValue = intOf(battle, "enemy_attrvlu").value_or(0);
}

void HeroBattle::handleBattleReply(HttpResponse* response)
{
    ServerReply reply = judgeReply(response, ReplyFormat::Encoded, {kNoBattleLeft, kAllDungeonsCleared});
    if (!reply.accepted()) {
        m_dialogs.showErrorDialog(kBattleErrorKind);
        return;
    }
    if (reply.result == kNoBattleLeft || reply.result == kAllDungeonsCleared) {
        const bool noneLeft = reply.result == kNoBattleLeft;
        const LocalText& text = noneLeft ? kNoBattleLeftText : kAllClearedText;
        m_dialogs.QuestDialogBoxWithPos(HeroScreen::pick(kSoldier.korean, kSoldier.english),
                                        HeroScreen::pick(text.korean, text.english), 5, 0);
        // No battle follows: after a victory's OK the battle's dim layer would
        // otherwise stay over the idle main screen until some later leave.
        if (m_stage.m_pBattleDim)
            m_stage.m_pBattleDim->setVisible(false);
        m_screen.releaseTouch(noneLeft ? "OnBattleCompleted 2" : "OnBattleCompleted 3");
        return;
    }

    reply.applyUserDocument();
    m_status.updateHeroStat();
    auto battle = reply.doc.FindMember("battle");
    if (battle == reply.doc.MemberEnd() || !battle->value.IsObject()) {
        // Nothing to fight: the menu must not stay blocked.
        m_screen.releaseTouch("OnBattleCompleted 4");
        return;
    }
    readDungeonValues(battle->value);

    if (m_bBattleAbandoned) {
        m_bBattleAbandoned = m_screen.m_bBattleRunning = m_screen.m_bBattleScreenReady = false;
        m_screen.releaseTouch("OnBattleCompleted 1");
        return;
    }
    if (intOf(battle->value, "version").value_or(kListFormVersion) == kListFormVersion) {
        log("OnBattleCompleted: the list form of the battle is not supported");
        m_dialogs.showErrorDialog(kBattleErrorKind);
        return;
    }
    readEnemyValues(battle->value, true);

    if (m_nEnemyNowHp < 1) {
        if (m_nDungeonProgress > m_nDungeonLength)
            OnQuestDialogBoxBattleEnd(nullptr);
        else
            OnQuestDialogBoxBattleClose(nullptr);
        return;
    }
    if (m_screen.m_bBattleRunning)
        return; // a fight is set up already: only the values change
    // The flags first: without its art the intro goes straight on to the battle screen.
    m_screen.m_bBattleRunning = true;
    m_screen.m_bBattleScreenReady = false;
    showDungeonName(HeroScreen::pick(m_strDungeonNameKr.c_str(), m_strDungeonName.c_str()));
}

// Dungeon intro ------------------------------------------------------------------------

void HeroBattle::showDungeonName(const char* name)
{
    Sprite* bar = Sprite::create("Images/fieldbg/fieldbar.png");
    if (!bar) {
        readyBattle(nullptr);
        return;
    }
    bar->setPosition(m_screen.winSize().width / 2, m_screen.winSize().height / 2);
    m_screen.addChild(bar, kNameBarZOrder);
    if (Label* label = Label::createWithTTF(name ? name : "", HeroScreen::kFont, 48)) {
        label->setPosition(m_screen.winSize().width / 2, bar->getContentSize().height / 2);
        bar->addChild(label, kNameLabelZOrder, kNameLabelTag);
    }
    bar->runAction(Sequence::create(CallFuncN::create(this, &HeroBattle::readyBattle)));
}

void HeroBattle::readyBattle(Node* node)
{
    if (node) {
        node->removeAllChildren();
        m_screen.removeChild(node, true);
    }
    // Closing the cutscene builds the battle screen; without a view there is no cutscene to wait for.
    if (m_nOpenScript > 0 && m_dialogs.CutsceneBox(m_nOpenScript, this, &HeroBattle::doBattlev2) != -1)
        return;
    doBattlev2(nullptr);
}

// Battle dialogs -----------------------------------------------------------------------

void HeroBattle::QuestDialogBoxBattleCloseAds(const char* text, int portrait)
{
    QuestDialog* dialog = QuestDialog::create(-1, nullptr, text, portrait, 0, this,
                                              &HeroBattle::OnQuestDialogBoxBattleCloseAds);
    if (dialog)
        m_dialogs.addCentredDialog(dialog, "QuestDialogBoxBattleCloseAds", DialogLayer::kQuestZOrder,
                                   DialogLayer::kQuestTag);
}

void HeroBattle::endFight(Node* dialog, const char* touchPlace)
{
    if (dialog)
        m_screen.removeChild(dialog, true);
    removeBattleNodes();
    m_screen.m_bBattleRunning = m_screen.m_bBattleScreenReady = false;
    m_screen.releaseTouch(touchPlace);
}

void HeroBattle::OnQuestDialogBoxBattleCloseAds(Node* node)
{
    endFight(node, "OnQuestDialogBoxBattleCloseAds");
    log("RequestBattle");
    RequestBattle();
    showInterstitialByCounter();
}

void HeroBattle::showInterstitialByCounter()
{
    if (m_nAdsCounter != 0) {
        if (++m_nAdsCounter > kAdsPause)
            m_nAdsCounter = 0;
        return;
    }
    if (RandomInt(0, 100) <= kAdsChance) {
        m_nAdsCounter = 1;
        Native::showAdsFull();
    }
}

void HeroBattle::OnQuestDialogBoxBattleEnd(Node* node)
{
    if (node)
        m_screen.removeChild(node, true);
    m_status.updateCoin(-1);
    const bool korean = HeroScreen::isKorean();
    std::string text =
        korean ? m_strDungeonNameKr + "을 클리어 했습니다.\n" : "I finished " + m_strDungeonName + ".\n";
    const bool rewarded = std::any_of(std::begin(kRewardPieces), std::end(kRewardPieces),
                                      [this](const RewardPiece& piece) { return this->*piece.amount > 0; });
    if (rewarded)
        text += HeroScreen::pick("클리어 보상으로 ", "Finishing reward ");
    bool first = true;
    for (const RewardPiece& piece : kRewardPieces) {
        if (this->*piece.amount <= 0)
            continue;
        if (!first)
            text += ", ";
        text += format(HeroScreen::pick(piece.format.korean, piece.format.english), this->*piece.amount);
        first = false;
    }
    if (rewarded)
        text += HeroScreen::pick(" 을 받았습니다.", " received");
    QuestDialogBoxBattleCloseAds(text.c_str(), kBattleDialogPortrait);

    const int32_t stage = UserData::getInstance()->m_nCacheStage;
    Native::updateAchievementGooglePlay(0, stage);
    Native::saveScoreGooglePlay(1, stage);
}

void HeroBattle::OnQuestDialogBoxBattleClose(Node* node)
{
    endFight(node, "OnQuestDialogBoxBattleClose");
    SoundManager::sharedManager()->ResumeBackgroundMusic();
    Native::hideAds();
}

void HeroBattle::removeBattleNodes()
{
    if (m_pDungeonPanel)
        m_pDungeonPanel->setVisible(false);
    removeFightNodes();
}

void HeroBattle::removeFightNodes()
{
    removeAndForget(&m_screen, m_stage.m_pMobSprite);
    removeAndForget(&m_screen, m_stage.m_pGetoutButton);
    removeAndForget(&m_screen, m_pHpBarBack);
    removeAndForget(&m_screen, m_pHpBar);
    removeAndForget(&m_screen, m_pHpLabel);
    removeAndForget(&m_screen, m_pWaveLabel);
    removeAndForget(&m_screen, m_pBattleNameLabel);
    removeAndForget(&m_screen, m_pAutoLabel);
}

// The battle screen ----------------------------------------------------------------------

void HeroBattle::doBattlev2(Node* node)
{
    if (node) {
        node->removeAllChildren();
        m_screen.removeChild(node, true);
    }
    m_nBattleIcon = m_nEnemyIcon;
    m_nBattleAttr = m_nEnemyAttr;
    m_szBattleName = HeroScreen::isKorean() ? m_strEnemyNameKr : m_strEnemyName;
    m_nBattleHp = m_nEnemyNowHp;
    m_nBattleMaxHp = m_nEnemyMaxHp;
    makeBattleScreen();
}

void HeroBattle::createDungeonPanel()
{
    const int element = UserData::getInstance()->m_nCacheAttr;
    const LocalText& pattern = byElement(kPlayerElementFormats, element);
    const std::string text = format(HeroScreen::pick(pattern.korean, pattern.english), m_nEnemyAttrDmg);
    const Color3B colour = Elements::color(element).value_or(Color3B::WHITE);
    if (m_pDungeonPanel) {
        m_pDungeonPanel->setVisible(true);
        if (m_pDungeonElement) {
            m_pDungeonElement->setString(text);
            m_pDungeonElement->setColor(colour);
        }
        return;
    }
    m_pDungeonPanel = Sprite::create("Images/Back/duninfo_back.png");
    if (!m_pDungeonPanel)
        return;
    m_pDungeonPanel->setAnchorPoint({0, 1});
    m_pDungeonPanel->setPosition(0, m_screen.winSize().height);
    m_pDungeonPanel->setScale(kPanelScale);
    m_screen.addChild(m_pDungeonPanel, kPanelZOrder);
    m_pDungeonElement = Label::createWithTTF(text, HeroScreen::kFont, kPanelTextSize);
    if (m_pDungeonElement) {
        m_pDungeonElement->setColor(colour);
        m_pDungeonElement->setAnchorPoint(HeroScreen::kAnchorLeftCentre);
        m_pDungeonElement->setPosition(20, -20);
        m_pDungeonPanel->addChild(m_pDungeonElement);
    }
    if (Sprite* table =
            Sprite::create(HeroScreen::pick("Images/attr_table_kr.png", "Images/attr_table_en.png"))) {
        table->setAnchorPoint(HeroScreen::kAnchorRightCentre);
        table->setPosition(m_screen.winSize().width / 1.5f - 10, -20);
        table->setScale(kAttrTableScale);
        m_pDungeonPanel->addChild(table);
    }
}

void HeroBattle::createHpBar()
{
    if (m_nBattleHp <= 0 || m_nBattleMaxHp <= 0)
        return;
    m_pHpBarBack = LayerColor::create({30, 30, 30, 255}, kHpBarBackSize.width, kHpBarBackSize.height);
    m_pHpBarBack->setPosition(m_screen.winSize().width / 2 + 45, m_screen.winSize().height / 2 + 315);
    m_screen.addChild(m_pHpBarBack, kHpBarBackZOrder);
    m_pHpBar = LayerColor::create({255, 0, 0, 255});
    m_pHpBar->setPosition(m_screen.winSize().width / 2 + 47, m_screen.winSize().height / 2 + 318);
    m_screen.addChild(m_pHpBar, kHpBarZOrder);
    resizeHpBar();
}

void HeroBattle::resizeHpBar()
{
    if (!m_pHpBar || !m_pHpBarBack || m_nBattleMaxHp <= 0)
        return;
    const Size back = m_pHpBarBack->getContentSize();
    // In floats: the HP may be large enough for a product of ints to overflow.
    const float share = static_cast<float>(m_nBattleHp) / static_cast<float>(m_nBattleMaxHp);
    m_pHpBar->setContentSize({(back.width - 4) * share, back.height - 6});
}

void HeroBattle::createBattleLabels()
{
    const float top = m_screen.winSize().height - kTopRowDrop;
    m_pHpLabel = m_screen.addLabel("HP", kBattleTextSize, HeroScreen::kAnchorRightCentre,
                                   {m_screen.winSize().width / 2 + 35, top}, kBattleTextZOrder);
    m_pAutoLabel =
        m_screen.addLabel(format("AUTO : %g/1s", UserData::getInstance()->getBoostTime()), kBattleTextSize,
                          HeroScreen::kAnchorLeftCentre, {45, kTopRowDrop}, kBattleTextZOrder);
    const LocalText& pattern = byElement(kEnemyElementFormats, m_nBattleAttr);
    const std::string& dungeon = HeroScreen::isKorean() ? m_strDungeonNameKr : m_strDungeonName;
    m_pBattleNameLabel =
        m_screen.addLabel(format(HeroScreen::pick(pattern.korean, pattern.english), dungeon.c_str()),
                          kBattleTextSize, HeroScreen::kAnchorLeftCentre, {45, top}, kBattleTextZOrder,
                          Node::kInvalidTag, Elements::color(m_nBattleAttr).value_or(Color3B::WHITE));
    m_pWaveLabel =
        m_screen.addLabel(format("%d/%d Wave", m_nDungeonProgress, m_nDungeonLength), kBattleTextSize,
                          Vec2::ANCHOR_MIDDLE, {kWaveLabelX, top}, kBattleTextZOrder);
    // A long name is drawn smaller rather than into the wave.
    if (m_pBattleNameLabel && m_pWaveLabel)
        m_pBattleNameLabel->setWidthLimit(m_pWaveLabel->getBoundingBox().getMinX() - kHeaderTextGap -
                                          m_pBattleNameLabel->getPositionX());
}

void HeroBattle::makeBattleScreen()
{
    createDungeonPanel();
    removeFightNodes();

    if (!m_stage.m_pBattleDim) {
        m_stage.m_pBattleDim =
            LayerColor::create({0, 0, 0, kDimOpacity}, m_screen.winSize().width, m_screen.winSize().height);
        m_stage.m_pBattleDim->setPosition(0, 0);
        m_screen.addChild(m_stage.m_pBattleDim, kDimZOrder);
    }
    m_stage.m_pBattleDim->setVisible(true);

    if (m_nBattleIcon > 0) {
        const std::string file = format("Images/mob/%d.png", m_nBattleIcon);
        log("%s Load", file.c_str());
        m_stage.m_pMobSprite = Sprite::create(file);
        if (m_stage.m_pMobSprite) {
            m_stage.m_pMobSprite->setPosition(m_screen.winSize().width / 2, m_screen.winSize().height / 2);
            m_stage.m_pMobSprite->setScale(kMobScale);
            m_screen.addChild(m_stage.m_pMobSprite, kMobZOrder);
        }
        m_stage.m_bMobShaking = false;
    }

    m_stage.m_pGetoutButton = Sprite::createWithSpriteFrameName(
        HeroScreen::pick("btn_getout_kr_normal.png", "btn_getout_en_normal.png"));
    if (m_stage.m_pGetoutButton) {
        m_stage.m_pGetoutButton->setAnchorPoint({1, 0});
        m_stage.m_pGetoutButton->setPosition(m_screen.winSize().width - 10, 10);
        m_stage.m_pGetoutButton->setScale(kGetoutScale);
        m_screen.addChild(m_stage.m_pGetoutButton, kGetoutZOrder);
    }
    createHpBar();
    createBattleLabels();
    m_screen.m_bBattleScreenReady = true;
}

// Input and frame --------------------------------------------------------------------------

void HeroBattle::onBattleTouch(Vec2 at)
{
    const float width = m_screen.winSize().width, height = m_screen.winSize().height;
    if (at.x > width / 4 && at.x < width * 3 / 4 && at.y > height / 4 && at.y < height * 3 / 4) {
        if (m_nBattleHp > 0)
            playEffect_battlev2();
        return;
    }
    if (at.x > width - kLeaveCornerWidth && at.x < width && at.y > 0 && at.y < kLeaveCornerHeight)
        cancelBattleV2();
}

void HeroBattle::runAutoHits(float dt)
{
    if (!m_screen.m_bBattleRunning || !m_screen.m_bBattleScreenReady || m_nBattleHp <= 0)
        return;
    if (m_stage.m_fAutoHit < 0)
        m_stage.m_fAutoHit = 0;
    m_stage.m_fAutoHit += UserData::getInstance()->getBoostTime() * dt;
    if (m_stage.m_fAutoHit >= 1) {
        playEffect_battlev2();
        m_stage.m_fAutoHit -= 1;
    }
}

void HeroBattle::runReportCountdown(float dt)
{
    if (!m_screen.m_bBattleRunning || m_fReportTimer <= 0)
        return;
    if (!m_screen.m_bRequestPending)
        m_fReportTimer -= dt;
    if (m_fReportTimer <= 0)
        reportHits();
}

// One hit ----------------------------------------------------------------------------------

void HeroBattle::playEffect_battlev2()
{
    m_stage.playHitSpark();
    if (m_nBattleHp < 1)
        return;

    UserData* user = UserData::getInstance();
    const int attack = BattleArithmetic::attackValue(user->m_nCacheBaseAtk, user->m_nCacheAddedAtk,
                                                     user->m_nCacheBaseDef, user->m_nCacheAddedDef);
    // The draws in the order the game has always taken them: the hero's, the enemy's, the critical's.
    const int heroDraw = m_drawHit(0, BattleArithmetic::drawLimit(attack));
    const int enemyDraw = m_drawHit(0, BattleArithmetic::drawLimit(m_nEnemyDef));
    const bool critical =
        BattleArithmetic::isCritical(m_drawHit(0, BattleArithmetic::kCriticalDrawMax), user->m_nCacheBaseSpd);
    if (critical)
        m_stage.playEffect_critical(0);
    const int damage = BattleArithmetic::hitDamage(attack, heroDraw, m_nEnemyDef, enemyDraw, critical,
                                                   m_nEnemyAttrDmg, m_nEnemyAttrValue);
    const int gold = BattleArithmetic::gold(damage, m_nEnemyCoin, m_nBattleMaxHp);

    m_nHitCount = BattleArithmetic::saturatingAdd(m_nHitCount, 1);
    m_nDamageSum = BattleArithmetic::saturatingAdd(m_nDamageSum, damage);
    m_nBattleHp = std::max(0, m_nBattleHp - damage);

    m_stage.playEffect_coin(0, gold);
    m_nEarnedSum = BattleArithmetic::saturatingAdd(m_nEarnedSum, gold);
    m_status.m_nCoinTarget = BattleArithmetic::saturatingAdd(m_status.m_nCoinTarget, gold);

    resizeHpBar();
    if (m_fReportTimer <= kReportRenewal)
        m_fReportTimer = kReportDelay;
    SoundManager::sharedManager()->PlayEffect(kHitSound, false);
}

void HeroBattle::endEffect_battle_v2(Node* node)
{
    if (node)
        m_screen.removeChild(node, true);
    // Of several hits still on screen, only the first to end after the kill acts.
    if (m_nBattleHp >= 1 || !m_screen.m_bBattleRunning)
        return;
    m_screen.m_bBattleRunning = m_screen.m_bBattleScreenReady = false;
    m_fReportTimer = -1;
    const bool lastWave = m_nDungeonProgress >= m_nDungeonLength;
    // On the last wave no dialog opens here: the report's reply completes the dungeon.
    m_bLastWaveReported = lastWave;
    RequestBattleDmg(m_nHitCount, m_nDamageSum, m_nEarnedSum);
    if (!lastWave) {
        const std::string text = HeroScreen::isKorean() ? m_szBattleName + "에게 승리 했습니다.\n"
                                                        : "I removed " + m_szBattleName + ".\n";
        QuestDialogBoxBattleCloseAds(text.c_str(), kBattleDialogPortrait);
    }
    m_nHitCount = m_nDamageSum = m_nEarnedSum = 0;
}

// Damage reports -----------------------------------------------------------------------------

void HeroBattle::reportHits()
{
    RequestBattleDmg(m_nHitCount, m_nDamageSum, m_nEarnedSum);
    m_nHitCount = m_nDamageSum = m_nEarnedSum = 0;
    m_fReportTimer = -1;
}

void HeroBattle::RequestBattleDmg(int hit, int dmg, int earned)
{
    if (m_screen.m_bRequestPending) {
        // Held until the pending request completes, so that no hit goes unreported.
        m_queuedReport.hit = BattleArithmetic::saturatingAdd(m_queuedReport.hit, hit);
        m_queuedReport.dmg = BattleArithmetic::saturatingAdd(m_queuedReport.dmg, dmg);
        m_queuedReport.earned = BattleArithmetic::saturatingAdd(m_queuedReport.earned, earned);
        m_queuedReport.due = true;
        return;
    }
    // Without the overlay: the fight goes on while the report is on its way.
    m_screen.BeginServerRequest(m_screen.m_bRequestPending, false);
    clearBattleBookkeeping();

    const GameSettings& settings = GameSettings::getInstance();
    const int32_t userIdx = UserData::getInstance()->m_nUserIdx;
    const int32_t check = BattleArithmetic::reportCheckValue(hit, dmg, userIdx, settings.checkM,
                                                             settings.checkQ1, settings.checkQ2);
    m_strLastCheck = BattleArithmetic::reportCheckText(userIdx, hit, dmg, earned, check);
    // The sums, never the check text: what the client counted, for whoever reads the log.
    log("RequestBattleDmg hit %d dmg %d earned %d", hit, dmg, earned);

    RequestBody body = RequestBody::forPlayer();
    if (hit > 0)
        body.add("hit", hit);
    if (dmg > 0)
        body.add("dmg", dmg);
    if (earned > 0)
        body.add("earned", earned);
    if (hit > 0 || dmg > 0 || earned > 0)
        body.addEncoded("check", UserData::simpleEncrypt2(m_strLastCheck));
    m_screen.post(kBattlePath, kBattleTag, body, this, &HeroBattle::OnBattleDmgCompleted);
}

void HeroBattle::sendQueuedReport()
{
    if (!m_queuedReport.due || m_screen.m_bRequestPending)
        return;
    const QueuedReport report = m_queuedReport;
    m_queuedReport = {};
    RequestBattleDmg(report.hit, report.dmg, report.earned);
}

void HeroBattle::OnBattleDmgCompleted(HttpClient*, HttpResponse* response)
{
    m_screen.EndServerRequest(m_screen.m_bRequestPending, false);
    handleReportReply(response);
    sendQueuedReport();
}

void HeroBattle::closeUnfinishedDungeon()
{
    OnQuestDialogBoxBattleClose(nullptr);
    if (m_stage.m_pBattleDim)
        m_stage.m_pBattleDim->setVisible(false);
}

void HeroBattle::handleReportReply(HttpResponse* response)
{
    // The last wave's final report (a report still queued comes after it):
    // unless its reply completes the dungeon, the screen must be given back,
    // since no dialog is open and both battle flags are clear.
    const bool finalReport = m_bLastWaveReported && !m_queuedReport.due;
    if (finalReport)
        m_bLastWaveReported = false;

    ServerReply reply = judgeReply(response, ReplyFormat::Encoded);
    if (!reply.isSuccess()) {
        // A failed or unreadable reply is passed over while the fight goes on.
        const bool silent = reply.status == ServerReply::Status::TransportFailed ||
                            reply.status == ServerReply::Status::Malformed;
        if (finalReport)
            closeUnfinishedDungeon();
        if (!silent || finalReport)
            m_dialogs.showErrorDialog(kBattleErrorKind);
        return;
    }
    reply.applyUserDocument();
    m_status.updateHeroStat();
    auto battle = reply.doc.FindMember("battle");
    const bool hasBattle = battle != reply.doc.MemberEnd() && battle->value.IsObject();
    if (hasBattle)
        readDungeonValues(battle->value);

    if (m_bBattleAbandoned) {
        m_bBattleAbandoned = m_screen.m_bBattleRunning = m_screen.m_bBattleScreenReady = false;
        m_screen.releaseTouch("OnBattleDmgCompleted");
        return;
    }
    // The fight values are left alone: the local HP goes on.
    if (hasBattle)
        readEnemyValues(battle->value, false);
    if (m_nEnemyNowHp < 1 && m_nDungeonProgress > m_nDungeonLength) {
        OnQuestDialogBoxBattleEnd(nullptr);
        return;
    }
    if (finalReport)
        closeUnfinishedDungeon();
}

// Leaving ------------------------------------------------------------------------------------

void HeroBattle::cancelBattleV2()
{
    m_screen.m_bBattleScreenReady = false;
    m_screen.m_bBattleLeft = true;
    if (m_fReportTimer > 0) {
        m_bBattleAbandoned = true;
        reportHits();
    }
    m_screen.m_bBattleRunning = false;
    OnQuestDialogBoxBattleClose(nullptr);
    if (m_stage.m_pBattleDim)
        m_stage.m_pBattleDim->setVisible(false);
    m_screen.releaseTouch("cancelBattleV2");
}
