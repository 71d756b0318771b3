// A dungeon fight on the main screen against the fixture server: the battle
// button and the screen it builds, every kind of reply, taps and the leave
// corner, the automatic hits and the damage reports, the kill, the victory and
// dungeon-complete dialogs and the interstitial counter.

#include <fstream>
#include <iterator>

#include "HeroLayerBattleTest.h"
#include "Native.h"

#include "engine/scene/Layer.h"

using namespace engine;

namespace {

constexpr int kNameBarLabelTag = 81123;
constexpr int kCutsceneTag = 1099;

template <class Case>
requires requires(const Case& c)
{
    c.name;
}
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

bool called(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The battle button and the screen --------------------------------------------------------

TEST_F(HeroLayerBattle, BattleButtonAsksForTheEnemyAndBuildsTheScreen)
{
    user->m_nCacheAttr = 1;
    user->m_nCacheBaseSpd = 5; // 0.05 automatic hits a second
    script(battleReply(R"("attribute":2,"enemy_attrdmg":20,"enemy_nowhp":25000)"));
    screen->MenuCallback(findButton(screen, kBattleButton));
    EXPECT_TRUE(logged("TouchOff from Menucallbalck - battle"));
    EXPECT_TRUE(logged("TouchOff from RequestBattle"));
    EXPECT_NE(screen->getChildByTag(BaseLayer::kLoadingTag), nullptr);
    ASSERT_TRUE(awaitReply());
    EXPECT_EQ(battleRequests(), std::vector<std::string>{"useridx=42&guestidx=guest-7"});

    ASSERT_TRUE(screen->m_bBattleRunning);
    ASSERT_TRUE(screen->m_bBattleScreenReady);
    EXPECT_TRUE(screen->m_bTouchBlocked);
    EXPECT_EQ(screen->battle().m_nBattleHp, 25000);
    EXPECT_EQ(screen->battle().m_nBattleMaxHp, 100000);
    EXPECT_EQ(screen->battle().m_szBattleName, "Goblin");
    EXPECT_TRUE(logged("Images/mob/3.png Load"));
    ASSERT_NE(screen->stage().m_pMobSprite, nullptr);
    EXPECT_EQ(screen->stage().m_pMobSprite->getPosition(), Vec2(640, 360));
    EXPECT_FLOAT_EQ(screen->stage().m_pMobSprite->getScale(), 1.55f);
    ASSERT_NE(screen->stage().m_pBattleDim, nullptr);
    EXPECT_TRUE(screen->stage().m_pBattleDim->isVisible());
    EXPECT_EQ(screen->stage().m_pBattleDim->getOpacity(), 150);
    ASSERT_NE(screen->stage().m_pGetoutButton, nullptr);
    EXPECT_EQ(screen->stage().m_pGetoutButton->getPosition(), Vec2(1270, 10));

    ASSERT_NE(screen->battle().m_pHpBarBack, nullptr);
    EXPECT_EQ(screen->battle().m_pHpBarBack->getPosition(), Vec2(685, 675));
    EXPECT_EQ(screen->battle().m_pHpBarBack->getContentSize(), Size(250, 28));
    ASSERT_NE(screen->battle().m_pHpBar, nullptr);
    EXPECT_EQ(screen->battle().m_pHpBar->getPosition(), Vec2(687, 678));
    EXPECT_EQ(screen->battle().m_pHpBar->getContentSize(), Size(246 * 0.25f, 22));

    EXPECT_EQ(screen->battle().m_pWaveLabel->getString(), "2/3 Wave");
    EXPECT_EQ(screen->battle().m_pWaveLabel->getPosition(), Vec2(430, 688.5f));
    EXPECT_EQ(screen->battle().m_pBattleNameLabel->getString(), "Goblin Cave (Fire)");
    EXPECT_EQ(screen->battle().m_pBattleNameLabel->getColor(), Color3B(255, 100, 100));
    EXPECT_EQ(screen->battle().m_pAutoLabel->getString(), "AUTO : 0.05/1s");
    EXPECT_EQ(screen->battle().m_pHpLabel->getString(), "HP");
    ASSERT_NE(screen->battle().m_pDungeonElement, nullptr);
    EXPECT_EQ(screen->battle().m_pDungeonElement->getString(), "Elemental : Water(20%)");
    EXPECT_EQ(screen->battle().m_pDungeonElement->getColor(), Color3B(102, 204, 255));
}

TEST_F(HeroLayerBattle, NameBarGoesAtTheNextActionStepAndOpensTheBattleScreen)
{
    screen->battle().showDungeonName("Goblin Cave");
    Node* bar = nullptr;
    for (Node* child : screen->getChildren())
        if (child->getChildByTag(kNameBarLabelTag))
            bar = child;
    ASSERT_NE(bar, nullptr);
    RefPtr<Node> keep(bar); // past its removal, so that the check below reads a live node
    EXPECT_EQ(bar->getPosition(), Vec2(640, 360));
    EXPECT_EQ(bar->getLocalZOrder(), 15);
    auto* name = dynamic_cast<Label*>(bar->getChildByTag(kNameBarLabelTag));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->getString(), "Goblin Cave");
    EXPECT_EQ(name->getPosition(), Vec2(640, bar->getContentSize().height / 2));
    EXPECT_FALSE(screen->m_bBattleScreenReady);
    stepFrame();
    EXPECT_EQ(bar->getParent(), nullptr);
    EXPECT_TRUE(screen->m_bBattleScreenReady);
}

struct LabelCase
{
    const char* name;
    bool korean;
    int playerElement, enemyElement;
    const char* nameLabel;
    const char* panelText;
};

const LabelCase kLabelCases[] = {
    {"NoElement", false, 0, 0, "Goblin Cave", "Elemental : None(-10%)"},
    {"LightAgainstDark", false, 6, 5, "Goblin Cave (Dark)", "Elemental : Light(-10%)"},
    {"UnknownElements", false, 9, 8, "Goblin Cave (Unknown)", "Elemental : Unknown(-10%)"},
    {"KoreanWind", true, 4, 4, "고블린 동굴 (바람)", "내속성 : 바람 (-10%)"},
    {"KoreanUnknown", true, 7, 7, "고블린 동굴 (?]", "내속성 : ??? (-10%)"},
};

class HeroLayerBattleLabels : public HeroLayerBattle, public ::testing::WithParamInterface<LabelCase>
{
};

TEST_P(HeroLayerBattleLabels, NameTheDungeonAndBothElements)
{
    const LabelCase& c = GetParam();
    if (c.korean) {
        setLanguage(true);
        screen = buildScreen();
    }
    user->m_nCacheAttr = c.playerElement;
    startFight(R"("enemy_attrdmg":-10,"attribute":)" + std::to_string(c.enemyElement));
    EXPECT_EQ(screen->battle().m_pBattleNameLabel->getString(), c.nameLabel);
    EXPECT_EQ(screen->battle().m_pDungeonElement->getString(), c.panelText);
    EXPECT_EQ(screen->battle().m_szBattleName, c.korean ? "고블린" : "Goblin");
}

INSTANTIATE_TEST_SUITE_P(Elements, HeroLayerBattleLabels, ::testing::ValuesIn(kLabelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeroLayerBattle, LongNamesAreShownWhole)
{
    std::string name;
    for (int i = 0; i < 300; ++i)
        name += "동";
    startFight(R"("attribute":1,"dname":")" + name + R"(")");
    EXPECT_EQ(screen->battle().m_pBattleNameLabel->getString(), name + " (Water)");
}

TEST_F(HeroLayerBattle, OpeningCutsceneComesBeforeTheBattleScreen)
{
    // The soldier's briefing of the first dungeon, four lines.
    std::ifstream briefing(std::string(ANVIL_DATA_DIR) + "/server/cutscene/script_100.json",
                           std::ios::binary);
    writeWritable("script_100.json", std::string(std::istreambuf_iterator<char>(briefing), {}));
    pressBattle(battleReply(R"("openscript":100)"));
    EXPECT_TRUE(logged("TouchOff from CutsceneBox"));
    EXPECT_NE(screen->getChildByTag(kCutsceneTag), nullptr);
    EXPECT_FALSE(screen->m_bBattleScreenReady);
    // Closing it, one tap a line, builds the screen and takes the view away.
    for (int line = 0; line < 10 && !screen->m_bBattleScreenReady; ++line) {
        tap(640, 360);
        stepSeconds(0.4f);
    }
    EXPECT_TRUE(screen->m_bBattleScreenReady);
    EXPECT_EQ(screen->getChildByTag(kCutsceneTag), nullptr);
    EXPECT_EQ(screen->battle().m_nHitCount, 0) << "the taps that close the cutscene are no hits";
}

TEST_F(HeroLayerBattle, OpeningScriptOfZeroOrLessOpensTheBattleScreenDirectly)
{
    for (int script : {0, -1}) {
        screen = buildScreen();
        pressBattle(battleReply(R"("openscript":)" + std::to_string(script)));
        EXPECT_EQ(screen->getChildByTag(kCutsceneTag), nullptr);
        EXPECT_TRUE(screen->m_bBattleScreenReady);
    }
}

// Replies ---------------------------------------------------------------------------------------

struct ReplyCase
{
    const char* name;
    int status;
    std::string reply;
    const char* dialogText; // nullptr: no dialog
    const char* touchLine;  // the line that gives touches back
    bool fighting;          // a battle screen is set up afterwards
};

const ReplyCase kReplyCases[] = {
    {"NoBattleLeft", 200, R"({"result":930})",
     "There is a limitation on battle counts! After running out of all counts, we have to wait!! damn "
     "it\n.If you don’t want to wait, you had better find other ways!! Clearly, there is another way!!",
     "TouchOn from OnBattleCompleted 2", false},
    {"AllCleared", 200, R"({"result":931})", "Dungeon All Cleared", "TouchOn from OnBattleCompleted 3",
     false},
    {"ServerError", 500, battleReply(), kBattleError, "TouchOn from showErrorDialog", false},
    {"NotJson", 200, "garbage", kBattleError, "TouchOn from showErrorDialog", false},
    {"ResultAsText", 200, R"({"result":"100"})", kBattleError, "TouchOn from showErrorDialog", false},
    {"UnknownResult", 200, R"({"result":940})", kBattleError, "TouchOn from showErrorDialog", false},
    {"NoBattleObject", 200, R"({"result":100})", nullptr, "TouchOn from OnBattleCompleted 4", false},
    {"ListForm", 200, R"({"result":100,"battle":{"version":1,"results":[]}})", kBattleError,
     "TouchOn from showErrorDialog", false},
    {"DeadEnemyOnTheLastWave", 200, battleReply(R"("dprogress":3,"enemy_nowhp":0)"), nullptr,
     "TouchOn from OnQuestDialogBoxBattleClose", false},
    {"DungeonComplete", 200,
     battleReply(R"("dprogress":4,"enemy_nowhp":0,"reward_coin":0,"reward_abp":0,"reward_ticket":0)"),
     "I finished Goblin Cave.\n", nullptr, false},
    {"LiveEnemy", 200, battleReply(), nullptr, nullptr, true},
};

class HeroLayerBattleReply : public HeroLayerBattle, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(HeroLayerBattleReply, IsShownAsTheServerDecided)
{
    const ReplyCase& c = GetParam();
    const int gold = static_cast<int>(user->m_nCoin);
    script(c.reply, 0, c.status);
    screen->MenuCallback(findButton(screen, kBattleButton));
    ASSERT_TRUE(awaitReply());
    stepFrame();
    EXPECT_EQ(screen->getChildByTag(BaseLayer::kLoadingTag), nullptr);
    if (c.dialogText) {
        ASSERT_NE(questDialog(), nullptr);
        EXPECT_TRUE(showsText(questDialog(), c.dialogText));
    } else {
        EXPECT_EQ(questDialog(), nullptr);
    }
    if (c.touchLine) {
        EXPECT_TRUE(logged(c.touchLine));
    }
    // An open dialog blocks the menu until it closes.
    if (c.touchLine && !c.dialogText) {
        EXPECT_FALSE(screen->m_bTouchBlocked);
    }
    EXPECT_EQ(screen->m_bBattleScreenReady, c.fighting);
    EXPECT_EQ(screen->m_bBattleRunning, c.fighting);
    EXPECT_EQ(user->m_nCoin, gold) << "no player document was sent";
}

INSTANTIATE_TEST_SUITE_P(Battle, HeroLayerBattleReply, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeroLayerBattle, RefusalsSpeakKoreanToKoreanPlayers)
{
    setLanguage(true);
    screen = buildScreen();
    pressBattle(R"({"result":931})");
    ASSERT_NE(questDialog(), nullptr);
    EXPECT_TRUE(showsText(questDialog(), "던전은 전부 깨끗합니다. 멀티플레이를 해보세요."));
}

TEST_F(HeroLayerBattle, LiveEnemyWhileFightingChangesTheValuesOnly)
{
    startFight();
    Node* mob = screen->stage().m_pMobSprite;
    script(battleReply(R"("name":"Orc","icon":2,"enemy_nowhp":777,"enemy_def":9)"));
    screen->battle().RequestBattle();
    ASSERT_TRUE(awaitReply());
    stepFrame();
    EXPECT_EQ(screen->battle().m_strEnemyName, "Orc");
    EXPECT_EQ(screen->battle().m_nEnemyNowHp, 777);
    EXPECT_EQ(screen->battle().m_nEnemyDef, 9);
    EXPECT_EQ(screen->stage().m_pMobSprite, mob);
    EXPECT_EQ(screen->battle().m_nBattleHp, 100000);
    EXPECT_EQ(screen->battle().m_szBattleName, "Goblin");
}

TEST_F(HeroLayerBattle, MissingIconShowsNoEnemyPicture)
{
    startFight(R"("icon":"x")");
    EXPECT_EQ(screen->battle().m_nEnemyIcon, -1);
    EXPECT_EQ(screen->stage().m_pMobSprite, nullptr);
    EXPECT_TRUE(screen->m_bBattleScreenReady);
}

TEST_F(HeroLayerBattle, CompleteDialogListsThePositiveRewards)
{
    const struct
    {
        bool korean;
        const char* rewards;
        const char* text;
    } cases[] = {
        {false, R"("reward_coin":0,"reward_abp":2,"reward_ticket":0,"reward_life":1)",
         "I finished Goblin Cave.\nFinishing reward EquipProtecter 2ea, battle-life 1ea received"},
        {false, R"("reward_coin":1500,"reward_abp":0,"reward_ticket":1,"reward_life":0)",
         "I finished Goblin Cave.\nFinishing reward Gold 1500G, Roulette Ticket 1ea received"},
        {true, R"("reward_coin":1500,"reward_abp":1,"reward_ticket":0,"reward_life":0)",
         "고블린 동굴을 클리어 했습니다.\n클리어 보상으로 골드 1500G , 장비보호권 1개  을 받았습니다."},
    };
    user->m_nCacheStage = 4;
    for (const auto& c : cases) {
        setLanguage(c.korean);
        screen = buildScreen();
        testhost::takeCalls();
        pressBattle(battleReply(std::string(R"("dprogress":4,"enemy_nowhp":0,)") + c.rewards));
        ASSERT_NE(questDialog(), nullptr);
        EXPECT_TRUE(showsText(questDialog(), c.text)) << c.text;
        EXPECT_TRUE(logged("TouchOff from QuestDialogBoxBattleCloseAds"));
        const std::vector<std::string> calls = testhost::takeCalls();
        EXPECT_TRUE(called(calls, "GooglePlay_updateAchievement|0|4"));
        EXPECT_TRUE(called(calls, "GooglePlay_saveScore|1|4"));
    }
}

// Taps and the leave corner ------------------------------------------------------------------------

struct TapCase
{
    const char* name;
    Vec2 at;
    bool hits;
    bool leaves;
};

const TapCase kTapCases[] = {
    {"Centre", {640, 360}, true, false},
    {"JustInsideTheBox", {321, 181}, true, false},
    {"OnTheBoxsLeftEdge", {320, 360}, false, false},
    {"OnTheBoxsTopEdge", {640, 540}, false, false},
    {"BottomLeft", {100, 50}, false, false},
    {"LeaveCorner", {1200, 50}, false, true},
    {"AboveTheLeaveCorner", {1200, 100}, false, false},
    {"LeftOfTheLeaveCorner", {1100, 50}, false, false},
};

class HeroLayerBattleTap : public HeroLayerBattle, public ::testing::WithParamInterface<TapCase>
{
};

TEST_P(HeroLayerBattleTap, HitsInTheMiddleAndLeavesFromTheCorner)
{
    const TapCase& c = GetParam();
    startFight();
    tap(c.at.x, c.at.y);
    EXPECT_EQ(screen->battle().m_nHitCount, c.hits ? 1 : 0);
    EXPECT_EQ(hitsHeard(), c.hits ? 1 : 0);
    EXPECT_EQ(screen->m_bBattleRunning, !c.leaves);
    EXPECT_EQ(screen->stage().m_pMobSprite == nullptr, c.leaves);
}

INSTANTIATE_TEST_SUITE_P(Touch, HeroLayerBattleTap, ::testing::ValuesIn(kTapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeroLayerBattle, TapsAfterTheKillDoNothing)
{
    startFight(R"("enemy_nowhp":10)");
    tap(640, 360);
    EXPECT_EQ(screen->battle().m_nBattleHp, 0);
    tap(640, 360);
    tap(600, 300);
    EXPECT_EQ(hitsHeard(), 1);
    EXPECT_EQ(screen->battle().m_nHitCount, 1);
}

// Leaving ------------------------------------------------------------------------------------------

TEST_F(HeroLayerBattle, LeavingWithTheTimerIdleSendsNothing)
{
    startFight();
    screen->keyBackClicked();
    EXPECT_FALSE(screen->m_bBattleRunning);
    EXPECT_FALSE(screen->battle().m_bBattleAbandoned);
    EXPECT_TRUE(screen->m_bBattleLeft);
    EXPECT_FALSE(screen->m_bTouchBlocked);
    EXPECT_TRUE(logged("TouchOn from cancelBattleV2"));
    EXPECT_FALSE(screen->stage().m_pBattleDim->isVisible());
    EXPECT_FALSE(screen->battle().m_pDungeonPanel->isVisible());
    EXPECT_EQ(screen->battle().m_pHpBar, nullptr);
    stepSeconds(0.5f);
    EXPECT_TRUE(battleRequests().empty());
}

TEST_F(HeroLayerBattle, LeavingWithHitsUnreportedReportsThemAndTheReplyOnlyGivesTouchesBack)
{
    startFight();
    tap(640, 360);
    tap(640, 360);
    const int damage = screen->battle().m_nDamageSum;
    script(battleReply(R"("enemy_nowhp":50)"), 100);
    tap(1200, 50);
    EXPECT_TRUE(screen->battle().m_bBattleAbandoned);
    ASSERT_TRUE(awaitReply());
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_NE(reports()[0].find("&hit=2&dmg=" + std::to_string(damage) + "&"), std::string::npos);
    EXPECT_FALSE(screen->battle().m_bBattleAbandoned);
    EXPECT_TRUE(logged("TouchOn from OnBattleDmgCompleted"));
    EXPECT_EQ(screen->battle().m_nEnemyNowHp, 100000) << "an abandoned fight's reply changes no enemy value";
    EXPECT_EQ(questDialog(), nullptr);
}

TEST_F(HeroLayerBattle, AfterLeavingTheNextBattleRequestLeavesTouchAlone)
{
    startFight();
    screen->battle().cancelBattleV2();
    script(R"({"result":100})", 100);
    const size_t linesBefore = logLines().size();
    screen->battle().RequestBattle();
    const std::vector<std::string> lines = logLines();
    EXPECT_TRUE(std::none_of(lines.begin() + static_cast<long>(linesBefore), lines.end(),
                             [](const std::string& line) { return line.starts_with("TouchOff"); }));
    EXPECT_FALSE(screen->m_bTouchBlocked);
    ASSERT_TRUE(awaitReply());
}

// Automatic hits and the report countdown ------------------------------------------------------------

TEST_F(HeroLayerBattle, AutoHitsAt2Point5ASecondComeEvery24FramesNeverTwoInAFrame)
{
    user->m_nCacheBaseSpd = 250; // 0.01 × 249 + 0.01 = 2.5 hits a second
    startFight();
    script(battleReply(), 0);
    std::vector<int> hitFrames;
    for (int frame = 0; frame < 240; ++frame) {
        const int before = hitsHeard();
        stepFrame();
        const int made = hitsHeard() - before;
        ASSERT_LE(made, 1) << "frame " << frame;
        if (made)
            hitFrames.push_back(frame);
    }
    ASSERT_GE(hitFrames.size(), 9u);
    ASSERT_LE(hitFrames.size(), 10u);
    for (size_t i = 1; i < hitFrames.size(); ++i) {
        EXPECT_GE(hitFrames[i] - hitFrames[i - 1], 23);
        EXPECT_LE(hitFrames[i] - hitFrames[i - 1], 25);
    }
}

TEST_F(HeroLayerBattle, ReportGoesOutThreeSecondsAfterTheFirstHitAndWaitsForAPendingRequest)
{
    startFight();
    script(battleReply());
    tap(640, 360);
    stepSeconds(1.5f);
    tap(640, 360); // more than a second left: the countdown goes on
    stepSeconds(1.4f);
    EXPECT_GT(screen->battle().m_fReportTimer, 0);
    EXPECT_TRUE(reports().empty());
    // While a request is pending the countdown stands still.
    screen->m_bRequestPending = true;
    stepSeconds(1);
    EXPECT_GT(screen->battle().m_fReportTimer, 0);
    EXPECT_TRUE(reports().empty());
    screen->m_bRequestPending = false;
    stepSeconds(0.2f);
    ASSERT_TRUE(awaitReports(1));
    EXPECT_NE(reports()[0].find("&hit=2&"), std::string::npos);
    EXPECT_FLOAT_EQ(screen->battle().m_fReportTimer, -1);
    EXPECT_EQ(screen->battle().m_nHitCount, 0);
}

TEST_F(HeroLayerBattle, AHitInTheLastSecondRenewsTheCountdown)
{
    startFight();
    tap(640, 360);
    stepSeconds(2.5f);
    tap(640, 360);
    EXPECT_FLOAT_EQ(screen->battle().m_fReportTimer, 3);
}

// The kill -----------------------------------------------------------------------------------------

TEST_F(HeroLayerBattle, KillIsHandledOnceAlthoughSeveralSparksEnd)
{
    startFight(R"("enemy_nowhp":3000)");
    script(battleReply(R"("dprogress":3,"enemy_nowhp":500)"));
    tap(640, 360);
    stepFrame();
    tap(640, 360);
    EXPECT_EQ(screen->battle().m_nBattleHp, 0) << "never below 0";
    EXPECT_EQ(effects("Images/effect/battle_1.png").size() + effects("Images/effect/battle_2.png").size() +
                  effects("Images/effect/battle_3.png").size(),
              2u);
    // The sparks end one after the other; the first to end after the kill acts.
    stepSeconds(0.3f);
    EXPECT_FALSE(screen->m_bBattleRunning);
    ASSERT_NE(questDialog(), nullptr);
    EXPECT_TRUE(showsText(questDialog(), "I removed Goblin.\n"));
    const std::vector<std::string> lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "TouchOff from QuestDialogBoxBattleCloseAds"), 1);
    ASSERT_TRUE(awaitReply());
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_NE(reports()[0].find("&hit=2&"), std::string::npos);
}

TEST_F(HeroLayerBattle, VictoryOkRemovesTheFightAndAsksForTheNextEnemy)
{
    setLanguage(true);
    screen = buildScreen();
    startFight(R"("enemy_nowhp":10)");
    script(battleReply(R"("dprogress":3,"enemy_nowhp":500)"));
    tap(640, 360);
    stepSeconds(0.3f);
    ASSERT_NE(questDialog(), nullptr);
    EXPECT_TRUE(showsText(questDialog(), "고블린에게 승리 했습니다.\n"));
    ASSERT_TRUE(awaitReply());
    server.clearRequests();

    script(battleReply(R"("dprogress":3,"name":"Orc","namekr":"오크","icon":2,"enemy_nowhp":500)"));
    screen->battle().OnQuestDialogBoxBattleCloseAds(questDialog());
    EXPECT_EQ(questDialog(), nullptr);
    EXPECT_EQ(screen->stage().m_pMobSprite, nullptr);
    EXPECT_FALSE(screen->battle().m_pDungeonPanel->isVisible());
    EXPECT_TRUE(logged("TouchOn from OnQuestDialogBoxBattleCloseAds"));
    EXPECT_TRUE(logged("RequestBattle"));
    ASSERT_TRUE(awaitReply());
    EXPECT_EQ(battleRequests(), std::vector<std::string>{"useridx=42&guestidx=guest-7"});
    stepFrame();
    EXPECT_TRUE(screen->m_bBattleScreenReady);
    EXPECT_EQ(screen->battle().m_szBattleName, "오크");
    EXPECT_EQ(screen->battle().m_pWaveLabel->getString(), "3/3 Wave");
}

// The dim layer of the battle goes with a refusal of the next battle: nothing
// is fought after it, and the idle main screen must not stay dimmed.
TEST_F(HeroLayerBattle, ARefusalAfterAVictoryTakesTheDimLayerAway)
{
    for (const char* refusal : {R"({"result":930})", R"({"result":931})"}) {
        startFight(R"("enemy_nowhp":10)");
        script(battleReply(R"("dprogress":2,"enemy_nowhp":500)"));
        tap(640, 360);
        stepSeconds(0.3f);
        ASSERT_NE(questDialog(), nullptr);
        ASSERT_TRUE(awaitReply());
        script(refusal);
        screen->battle().OnQuestDialogBoxBattleCloseAds(questDialog());
        EXPECT_TRUE(screen->stage().m_pBattleDim->isVisible()) << "the next enemy is being asked for";
        ASSERT_TRUE(awaitReply());
        stepFrame();
        EXPECT_FALSE(screen->stage().m_pBattleDim->isVisible()) << refusal;
        ASSERT_NE(questDialog(), nullptr) << refusal;
        screen->removeChild(questDialog(), true);
    }
}

TEST_F(HeroLayerBattle, LastWavesReportReplyCompletesTheDungeon)
{
    startFight(R"("dprogress":3,"enemy_nowhp":10)");
    // Held back so that it cannot arrive while the kill plays out, however slow the machine.
    script(battleReply(R"("dprogress":4,"enemy_nowhp":0,"reward_coin":1500)"), 1500);
    tap(640, 360);
    stepSeconds(0.3f);
    EXPECT_EQ(questDialog(), nullptr) << "the last wave opens no victory dialog";
    ASSERT_TRUE(awaitReply());
    ASSERT_NE(questDialog(), nullptr);
    EXPECT_TRUE(showsText(questDialog(), "I finished Goblin Cave.\nFinishing reward Gold 1500G received"));
}

TEST_F(HeroLayerBattle, LastWavesReportThatDoesNotCompleteGivesTheScreenBack)
{
    const struct
    {
        const char* name;
        int status;
        std::string reply;
        bool errorDialog;
    } cases[] = {
        {"EnemyStillAlive", 200, battleReply(R"("dprogress":3,"enemy_nowhp":40)"), false},
        {"ServerDown", 500, "", true},
        {"Refused", 200, R"({"result":940})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen = buildScreen();
        startFight(R"("dprogress":3,"enemy_nowhp":10)");
        script(c.reply, 0, c.status);
        tap(640, 360);
        stepSeconds(0.3f);
        ASSERT_TRUE(awaitReply());
        EXPECT_EQ(screen->stage().m_pMobSprite, nullptr);
        EXPECT_FALSE(screen->stage().m_pBattleDim->isVisible());
        EXPECT_EQ(questDialog() != nullptr, c.errorDialog);
        if (c.errorDialog) {
            EXPECT_TRUE(showsText(questDialog(), kBattleError));
        } else {
            EXPECT_FALSE(screen->m_bTouchBlocked);
        }
    }
}

TEST_F(HeroLayerBattle, FinalReportDueWhileAReportIsPendingIsSentAfterIt)
{
    startFight(R"("dprogress":3,"enemy_nowhp":5000)");
    server.script(kBattlePath,
                  {{200, urlstring::urlEncode(battleReply(R"("dprogress":3,"enemy_nowhp":3000)")), 1500},
                   {200, urlstring::urlEncode(battleReply(R"("dprogress":4,"enemy_nowhp":0)"))}});
    tap(640, 360);
    screen->battle().RequestBattleDmg(screen->battle().m_nHitCount, screen->battle().m_nDamageSum,
                                      screen->battle().m_nEarnedSum);
    ASSERT_TRUE(screen->m_bRequestPending);
    ASSERT_TRUE(awaitReports(1));
    EXPECT_NE(reports()[0].find("&hit=1&"), std::string::npos);

    tap(640, 360);
    tap(640, 360);
    ASSERT_EQ(screen->battle().m_nBattleHp, 0);
    const int hits = screen->battle().m_nHitCount, damage = screen->battle().m_nDamageSum;
    stepSeconds(0.3f); // the kill: its report waits for the pending one
    ASSERT_TRUE(screen->m_bRequestPending);
    EXPECT_TRUE(screen->battle().m_queuedReport.due);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(screen->battle().m_nHitCount, 0);

    ASSERT_TRUE(awaitReply());
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_NE(reports()[1].find("&hit=" + std::to_string(hits) + "&dmg=" + std::to_string(damage) + "&"),
              std::string::npos);
    ASSERT_NE(questDialog(), nullptr);
    EXPECT_TRUE(showsText(questDialog(), "I finished Goblin Cave.\n"));
}

// The interstitial counter -----------------------------------------------------------------------------

// A seed whose first draw of 0…100 is 5 or less (an interstitial), or more.
long seedDrawing(bool low)
{
    for (long seed = 1; seed < 10000; ++seed) {
        srand48(seed);
        if ((RandomInt(0, 100) <= 5) == low)
            return seed;
    }
    return 0;
}

TEST_F(HeroLayerBattle, AfterAnInterstitialTheNextFourClosingsShowNone)
{
    const long low = seedDrawing(true), high = seedDrawing(false);
    ASSERT_TRUE(low && high);
    Native::m_bIsLoadedAds = true;
    script(R"({"result":100})");
    // A draw above 5 shows none; then every closing would show one, were it not for the counter.
    const struct
    {
        long seed;
        bool shows;
    } closings[] = {{high, false}, {low, true},  {low, false}, {low, false},
                    {low, false},  {low, false}, {low, true}};
    for (const auto& closing : closings) {
        srand48(closing.seed);
        screen->battle().OnQuestDialogBoxBattleCloseAds(nullptr);
        ASSERT_TRUE(awaitReply());
        EXPECT_EQ(called(testhost::takeCalls(), "ShowAdsFull"), closing.shows);
    }
}

} // namespace
