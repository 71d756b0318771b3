// The main screen's dialog openers and closing handlers, the error dialog of
// the requests and the start-up chain (tutorial, mail notice, server notice).

#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "CutsceneView.h"
#include "HeroLayerScreenTest.h"
#include "MessageDialog.h"
#include "Native.h"
#include "QuestDialog.h"
#include "RankingView.h"
#include "urlstring.h"

#include "engine/action/Action.h"
#include "engine/core/Director.h"
#include "engine/platform/RecordingAudioBackend.h"
#include "engine/scene/EditBox.h"
#include "engine/scene/Label.h"

using namespace engine;

namespace {

constexpr int kMessageTag = 43123, kMessageZOrder = 20;
constexpr int kQuestTag = 43142, kQuestZOrder = 19;
constexpr int kCutsceneTag = 1099, kCutsceneZOrder = 99;
constexpr int kTopPopupTag = 104;
const Vec2 kCentre{640, 360};

// One speech line, so that a cutscene waits on screen until it is dismissed.
constexpr const char* kOneLineScript = R"({"Script":[{"line":0,"command":"script","text":"Hello"}]})";

constexpr const char* kMailNoticeEnglish = "You received a mail.\nPlease confirm in a [POST] menu";
constexpr const char* kMailNoticeKorean = "우편이 도착했습니다.\n상단의 [POST]에서 확인할 수 있습니다. ";

size_t countOf(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

class HeroLayerDialogs : public HeroLayerScreenTest
{
protected:
    static void SetUpTestSuite()
    {
        HeroLayerScreenTest::SetUpTestSuite();
        ScreenArt::dialogBoxes();
        for (const char* image :
             {"Images/btn_close_normal.png", "Images/btn_close_selected.png", "Images/Back/rank_back2.png"})
            ScreenArt::image(image, 40, 40);
        ScreenArt::write("Sound/Effects/button_click.wav", "RIFF");
    }

    void SetUp() override
    {
        HeroLayerScreenTest::SetUp();
        auto backend = std::make_unique<RecordingAudioBackend>();
        audio = backend.get();
        AudioEngine::getInstance()->setBackend(std::move(backend));
        rapidjson::Document allOn;
        allOn.Parse(R"({"Sound":{}})");
        SoundManager::sharedManager()->ReadDocument(allOn);
        Native::m_bIsLoadedAds = true;
        writeWritable("script_2.json", kOneLineScript);
        writeWritable("script_7.json", kOneLineScript);
        screen = buildScreen();
        testhost::takeCalls();
        audio->clear();
    }

    void TearDown() override
    {
        Native::m_bIsLoadedAds = false;
        HeroLayerScreenTest::TearDown();
    }

public:
    // The player's ways of closing what is on top.
    // A tap away from every button: advances a conversation box with only a next handler.
    void tapAway() { tap(100, 650); }
    void pressMessageOk() { tap(kCentre.x, kCentre.y - 107); }
    // The OK button of a yes/no conversation box with the portrait on the right.
    void pressQuestOk() { tap(kCentre.x - 260, kCentre.y - 205); }
    // The rankings popup's close button, scaled 1.1 with the popup about the window's centre,
    // once the popup's request has been answered (until then its loading overlay takes every touch).
    void pressRankingsClose()
    {
        EXPECT_TRUE(stepUntil([&] { return !screen->getChildByTag(BaseLayer::kLoadingTag); }));
        tap(kCentre.x + 1.1f * 250, kCentre.y + 1.1f * 248);
    }

protected:
    Node* child(int tag) const { return screen->getChildByTag(tag); }
    QuestDialog* questDialog() const { return dynamic_cast<QuestDialog*>(child(kQuestTag)); }
    RankingView* rankings() const { return dynamic_cast<RankingView*>(child(kTopPopupTag)); }

    // Whether `line` was logged after the first `mark` lines.
    bool loggedSince(size_t mark, const std::string& line) const
    {
        std::vector<std::string> lines = logLines();
        return std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines.size())),
                         lines.end(), line) != lines.end();
    }

    bool musicResumed() const { return countOf(audio->calls(), "resumeMusic") > 0; }

    HeroLayer* screen = nullptr;
    RecordingAudioBackend* audio = nullptr;
};

// Openers -------------------------------------------------------------------------

struct Opener
{
    const char* name;
    std::function<void(HeroLayer*)> open;
    int tag, zOrder;
    Vec2 position;
    const char* typeName;
};

const Opener kOpeners[] = {
    {"MessageDialogBox", [](HeroLayer* s) { s->dialogs().MessageDialogBox("Hello"); }, kMessageTag,
     kMessageZOrder, kCentre, "MessageDialog"},
    {"QuestDialogBoxWithPos",
     [](HeroLayer* s) { s->dialogs().QuestDialogBoxWithPos("Smith", "Hello", 1, 1); }, kQuestTag,
     kQuestZOrder, kCentre, "QuestDialog"},
    {"QuestDialogBoxWithYesNo",
     [](HeroLayer* s) {
         s->dialogs().QuestDialogBoxWithYesNo("Smith", "Hello", 5, 0, &s->forge(),
                                              &HeroForge::OnBuyWeaponNoButton,
                                              &HeroForge::OnBuyWeaponNoButton);
     },
     kQuestTag, kQuestZOrder, kCentre, "QuestDialog"},
    {"CutsceneBox",
     [](HeroLayer* s) { s->dialogs().CutsceneBox(7); },
     kCutsceneTag,
     kCutsceneZOrder,
     {0, 0},
     "CutsceneView"},
    {"showTutorial",
     [](HeroLayer* s) { s->dialogs().showTutorial(); },
     kCutsceneTag,
     kCutsceneZOrder,
     {0, 0},
     "CutsceneView"},
};

class HeroLayerOpeners : public HeroLayerDialogs, public ::testing::WithParamInterface<Opener>
{
};

TEST_P(HeroLayerOpeners, AddTheirDialogInItsPlaceAndBlockTheMenu)
{
    const Opener& opener = GetParam();
    opener.open(screen);
    Node* dialog = child(opener.tag);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->typeName(), opener.typeName);
    EXPECT_EQ(dialog->getLocalZOrder(), opener.zOrder);
    EXPECT_EQ(dialog->getPosition(), opener.position);
    EXPECT_TRUE(screen->m_bTouchBlocked);
    EXPECT_FALSE(screen->m_pMainMenu->isTouchEnabled());
    EXPECT_TRUE(logged(std::string("TouchOff from ") + opener.name));
}

INSTANTIATE_TEST_SUITE_P(Every, HeroLayerOpeners, ::testing::ValuesIn(kOpeners),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeroLayerDialogs, CutsceneBoxAnswersWhatTheViewAnswers)
{
    EXPECT_EQ(screen->dialogs().CutsceneBox(7), CutsceneView::kStarted);
    screen->dialogs().CloseCutsceneCallback(child(kCutsceneTag));

    // A script that does not parse: the view has asked to be closed before the answer.
    writeWritable("script_8.json", "{not json");
    const size_t mark = logLines().size();
    EXPECT_EQ(screen->dialogs().CutsceneBox(8), CutsceneView::kUnreadable);
    EXPECT_EQ(child(kCutsceneTag), nullptr);
    EXPECT_FALSE(screen->m_bTouchBlocked);
    EXPECT_TRUE(loggedSince(mark, "TouchOn from CloseCutsceneCallback"));
}

TEST_F(HeroLayerDialogs, CutsceneBoxWithASelectorClosesThroughIt)
{
    screen->dialogs().CutsceneBox(7, &screen->dialogs(), &HeroDialogs::OnTutoDialogBoxOkButton);
    user->m_bTutorialDone = false;
    tapAway();
    EXPECT_EQ(child(kCutsceneTag), nullptr);
    EXPECT_TRUE(logged("TouchOn from OnTutoDialogBoxOkButton"));
    EXPECT_TRUE(user->m_bTutorialDone);
}

TEST_F(HeroLayerDialogs, CutsceneBoxWithoutASelectorClosesLikeTheOtherForm)
{
    screen->dialogs().CutsceneBox(7, &screen->dialogs(), nullptr);
    tapAway();
    EXPECT_EQ(child(kCutsceneTag), nullptr);
    EXPECT_FALSE(screen->m_bTouchBlocked);
    EXPECT_TRUE(logged("TouchOn from CloseCutsceneCallback"));
}

TEST_F(HeroLayerDialogs, TheTutorialPlaysScriptTwoWithNothingSelected)
{
    writeWritable("script_2.json", R"({"Script":[{"line":0,"command":"script","text":"Welcome, my lord"}]})");
    screen->status().m_nSelectedEquip = 3;
    user->m_bTutorialDone = false;
    screen->dialogs().showTutorial();
    EXPECT_EQ(screen->status().m_nSelectedEquip, -100);
    ASSERT_NE(child(kCutsceneTag), nullptr);
    EXPECT_TRUE(showsText(child(kCutsceneTag), "Welcome, my lord"));

    tapAway();
    EXPECT_EQ(child(kCutsceneTag), nullptr);
    EXPECT_TRUE(user->m_bTutorialDone);
    EXPECT_FALSE(screen->m_bTouchBlocked);
}

// Closing handlers ------------------------------------------------------------------

struct Closing
{
    const char* name;
    std::function<void(HeroLayer*)> open;
    int tag;
    std::function<void(HeroLayerDialogs*)> close; // the player's way of closing it
    const char* releaseLine;
    bool releasesDuringBattle;
};

struct ClosingCase
{
    Closing closing;
    bool battleRunning;
};

class HeroLayerClosing : public HeroLayerDialogs, public ::testing::WithParamInterface<ClosingCase>
{
};

const Closing kClosings[] = {
    {"MessageDialog", [](HeroLayer* s) { s->dialogs().MessageDialogBox("Hello"); }, kMessageTag,
     [](HeroLayerDialogs* t) { t->pressMessageOk(); }, "TouchOn from OnMessageDialogBoxOkButton", true},
    {"QuestDialog", [](HeroLayer* s) { s->dialogs().QuestDialogBoxWithPos("", "Hello", 1, 1); }, kQuestTag,
     [](HeroLayerDialogs* t) { t->tapAway(); }, "TouchOn from OnQuestDialogBoxOkButton", false},
    {"YesNoQuestDialog",
     [](HeroLayer* s) {
         s->dialogs().QuestDialogBoxWithYesNo("", "Buy?", 5, 0, &s->forge(), &HeroForge::OnBuyWeaponNoButton,
                                              &HeroForge::OnBuyWeaponNoButton);
     },
     kQuestTag, [](HeroLayerDialogs* t) { t->pressQuestOk(); }, "TouchOn from OnQuestDialogBoxOkButton",
     false},
    {"Cutscene", [](HeroLayer* s) { s->dialogs().CutsceneBox(7); }, kCutsceneTag,
     [](HeroLayerDialogs* t) { t->tapAway(); }, "TouchOn from CloseCutsceneCallback", true},
    {"Tutorial", [](HeroLayer* s) { s->dialogs().showTutorial(); }, kCutsceneTag,
     [](HeroLayerDialogs* t) { t->tapAway(); }, "TouchOn from OnTutoDialogBoxOkButton", false},
    {"Popup", [](HeroLayer* s) { s->sideMenu().RankingCallback(0); }, kTopPopupTag,
     [](HeroLayerDialogs* t) { t->pressRankingsClose(); }, "TouchOn from CloseCallback", false},
};

std::vector<ClosingCase> closingCases()
{
    std::vector<ClosingCase> cases;
    for (const Closing& closing : kClosings)
        for (bool battle : {false, true})
            cases.push_back({closing, battle});
    return cases;
}

TEST_P(HeroLayerClosing, RemovesTheDialogAndReleasesUnlessTheFightKeepsTheBlock)
{
    const ClosingCase& c = GetParam();
    screen->m_bBattleRunning = c.battleRunning;
    c.closing.open(screen);
    ASSERT_NE(child(c.closing.tag), nullptr);
    ASSERT_TRUE(screen->m_bTouchBlocked);

    c.closing.close(this);
    EXPECT_EQ(child(c.closing.tag), nullptr);
    const bool keepsBlock = c.battleRunning && !c.closing.releasesDuringBattle;
    EXPECT_EQ(screen->m_bTouchBlocked, keepsBlock);
    EXPECT_EQ(screen->m_pMainMenu->isTouchEnabled(), !keepsBlock);
    EXPECT_EQ(logged(c.closing.releaseLine), !keepsBlock);
}

INSTANTIATE_TEST_SUITE_P(Every, HeroLayerClosing, ::testing::ValuesIn(closingCases()), [](const auto& info) {
    return std::string(info.param.closing.name) + (info.param.battleRunning ? "InBattle" : "");
});

// A popup may still be animating when it closes; a dialog's actions end with it.
struct CleanupCase
{
    const char* name;
    std::function<Node*(HeroLayer*)> open;
    std::function<void(HeroLayer*, Node*)> close;
    bool keepsActions;
};

const CleanupCase kCleanupCases[] = {
    {"PopupThroughCloseCallback",
     [](HeroLayer* s) {
         s->sideMenu().RankingCallback(0);
         return s->getChildByTag(kTopPopupTag);
     },
     [](HeroLayer* s, Node* n) { s->dialogs().CloseCallback(n); }, true},
    {"QuestDialog",
     [](HeroLayer* s) {
         s->dialogs().QuestDialogBoxWithPos("", "Hello", 1, 1);
         return s->getChildByTag(kQuestTag);
     },
     [](HeroLayer* s, Node* n) { s->dialogs().OnQuestDialogBoxOkButton(n); }, false},
    {"MessageDialog",
     [](HeroLayer* s) {
         s->dialogs().MessageDialogBox("Hello");
         return s->getChildByTag(kMessageTag);
     },
     [](HeroLayer* s, Node* n) { s->dialogs().OnMessageDialogBoxOkButton(n); }, false},
    {"Tutorial",
     [](HeroLayer* s) {
         s->dialogs().showTutorial();
         return s->getChildByTag(kCutsceneTag);
     },
     [](HeroLayer* s, Node* n) { s->dialogs().OnTutoDialogBoxOkButton(n); }, false},
    {"Cutscene",
     [](HeroLayer* s) {
         s->dialogs().CutsceneBox(7);
         return s->getChildByTag(kCutsceneTag);
     },
     [](HeroLayer* s, Node* n) { s->dialogs().CloseCutsceneCallback(n); }, false},
};

class HeroLayerCleanup : public HeroLayerDialogs, public ::testing::WithParamInterface<CleanupCase>
{
};

TEST_P(HeroLayerCleanup, PopupsKeepTheirActionsDialogsLoseThem)
{
    const CleanupCase& c = GetParam();
    RefPtr<Node> node(c.open(screen));
    ASSERT_NE(node.get(), nullptr);
    node->runAction(DelayTime::create(10));
    c.close(screen, node.get());
    EXPECT_EQ(node->getParent(), nullptr);
    EXPECT_EQ(node->getNumberOfRunningActions(), c.keepsActions ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Every, HeroLayerCleanup, ::testing::ValuesIn(kCleanupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeroLayerDialogs, HandlersWithoutANodeOnlyGiveTouchesBack)
{
    using Handler = void (HeroDialogs::*)(Node*);
    const std::pair<Handler, const char*> handlers[] = {
        {&HeroDialogs::OnMessageDialogBoxOkButton, "TouchOn from OnMessageDialogBoxOkButton"},
        {&HeroDialogs::OnQuestDialogBoxOkButton, "TouchOn from OnQuestDialogBoxOkButton"},
        {&HeroDialogs::OnTutoDialogBoxOkButton, "TouchOn from OnTutoDialogBoxOkButton"},
        {&HeroDialogs::CloseCallback, "TouchOn from CloseCallback"},
    };
    const size_t children = screen->getChildrenCount();
    for (const auto& [handler, line] : handlers) {
        SCOPED_TRACE(line);
        screen->blockTouch("Test");
        (screen->dialogs().*handler)(nullptr);
        EXPECT_FALSE(screen->m_bTouchBlocked);
        EXPECT_TRUE(logged(line));
        EXPECT_EQ(screen->getChildrenCount(), children);
    }
}

// Closing a conversation box: music, banner and the enchant's interstitial -----------

TEST_F(HeroLayerDialogs, ClosingAQuestDialogResumesTheMusicAndHidesTheBanner)
{
    screen->dialogs().QuestDialogBoxWithPos("", "Hello", 1, 1);
    tapAway();
    EXPECT_TRUE(musicResumed());
    EXPECT_EQ(countOf(testhost::takeCalls(), "HideAds"), 1u);
}

TEST_F(HeroLayerDialogs, ClosingTheMailNoticeHidesTheBannerButLeavesTheMusic)
{
    screen->dialogs().m_bMailNoticePending = true;
    screen->dialogs().showAppInstallInfo();
    ASSERT_NE(questDialog(), nullptr);
    ASSERT_TRUE(screen->dialogs().m_bStartupDialog);
    testhost::takeCalls();
    const size_t mark = logLines().size();
    tapAway();
    EXPECT_FALSE(screen->dialogs().m_bStartupDialog);
    EXPECT_FALSE(musicResumed());
    EXPECT_EQ(countOf(testhost::takeCalls(), "HideAds"), 1u);
    // With nothing further in the chain, it gives touches back itself.
    EXPECT_FALSE(screen->m_bTouchBlocked);
    EXPECT_TRUE(loggedSince(mark, "TouchOn from AppInstallInfo"));
    EXPECT_FALSE(logged("TouchOn from OnQuestDialogBoxOkButton"));
}

// A seed whose first draw of 0…100 is `draw`.
long seedDrawing(int draw)
{
    for (long seed = 1; seed < 100000; ++seed) {
        ::srand48(seed);
        if (RandomInt(0, 100) == draw)
            return seed;
    }
    ADD_FAILURE() << "no seed draws " << draw;
    return 1;
}

struct OutcomeCase
{
    const char* name;
    int lastResult;
    int draw;
    bool drawsANumber;
    bool showsInterstitial;
    int resultAfter;
};

class HeroLayerOutcomes : public HeroLayerDialogs, public ::testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(HeroLayerOutcomes, StrongResultsDrawForTheInterstitial)
{
    const OutcomeCase& c = GetParam();
    const long seed = seedDrawing(c.draw);
    ::srand48(seed);
    lrand48();
    const long secondValue = lrand48();

    screen->dialogs().QuestDialogBoxWithPos("", "Result", 1, 1);
    screen->forge().m_nLastResult = c.lastResult;
    testhost::takeCalls();
    ::srand48(seed);
    tapAway();
    // The generator moved on by one draw exactly when a number was drawn.
    EXPECT_EQ(lrand48() == secondValue, c.drawsANumber);
    EXPECT_EQ(countOf(testhost::takeCalls(), "ShowAdsFull"), c.showsInterstitial ? 1u : 0u);
    EXPECT_EQ(screen->forge().m_nLastResult, c.resultAfter);
}

const OutcomeCase kOutcomeCases[] = {
    {"Outcome3Draw0", 3, 0, true, false, 0}, {"Outcome3Draw5", 3, 5, true, false, 0},
    {"Outcome4Draw0", 4, 0, true, true, 0},  {"Outcome4Draw5", 4, 5, true, true, 0},
    {"Outcome4Draw6", 4, 6, true, false, 0}, {"Outcome5Draw5", 5, 5, true, true, 0},
    {"Outcome5Draw6", 5, 6, true, false, 0}, {"Outcome6Draw0", 6, 0, true, false, 0},
    {"Outcome2", 2, 0, false, false, 2},     {"NoOutcome", -1, 0, false, false, -1},
};

INSTANTIATE_TEST_SUITE_P(Every, HeroLayerOutcomes, ::testing::ValuesIn(kOutcomeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The error dialog ------------------------------------------------------------------

struct ErrorCase
{
    int kind;
    bool korean;
    const char* text; // null: no dialog
};

const ErrorCase kErrorCases[] = {
    {0, false, "An Error occured to upgrade.\nPlease try again in a few minutes."},
    {1, false, "An Error occured to battle.\nPlease try again in a few minutes."},
    {2, false, "An Error occured to enchant.\nPlease try again in a few minutes."},
    {3, false, "An Error occured to buy equipments.\nPlease try again in a few minutes."},
    {0, true, "강화를 시도하는데 실패했습니다.\n잠시 후 다시 시도해주세요."},
    {1, true, "전투를 시도하는데 실패했습니다.\n잠시 후 다시 시도해주세요."},
    {2, true, "인챈트를 시도하는데 실패했습니다.\n잠시 후 다시 시도해주세요."},
    {3, true, "장비구매를 시도하는데 실패했습니다.\n잠시 후 다시 시도해주세요."},
    {7, false, nullptr},
    {4, true, nullptr},
    {-1, false, nullptr},
};

class HeroLayerErrors : public HeroLayerDialogs, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(HeroLayerErrors, ClickRefreshReleaseThenTheBlacksmithsLine)
{
    const ErrorCase& c = GetParam();
    if (c.korean) {
        setLanguage(true);
        screen = buildScreen();
    }
    screen->m_bBattleRunning = true; // released even during a fight
    screen->blockTouch("Request");
    user->m_nABPotion = 4;
    testhost::takeCalls();
    audio->clear();

    screen->dialogs().showErrorDialog(c.kind);
    EXPECT_EQ(countOf(testhost::takeCalls(), "Vibrate|10"), 1u);
    EXPECT_EQ(std::count_if(audio->calls().begin(), audio->calls().end(),
                            [](const std::string& call) {
                                return call.find("playEffect") == 0 &&
                                       call.find("Sound/Effects/button_click.wav") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(screen->status().m_pProtectCount->getString(), c.korean ? "4 개 " : "4 ea");
    EXPECT_TRUE(logged("TouchOn from showErrorDialog"));
    if (!c.text) {
        EXPECT_EQ(child(kQuestTag), nullptr);
        EXPECT_FALSE(screen->m_bTouchBlocked);
        return;
    }
    ASSERT_NE(questDialog(), nullptr);
    EXPECT_TRUE(showsText(questDialog(), c.text));
    EXPECT_TRUE(screen->m_bTouchBlocked);
    EXPECT_TRUE(logged("TouchOff from QuestDialogBoxWithPos"));
}

INSTANTIATE_TEST_SUITE_P(Every, HeroLayerErrors, ::testing::ValuesIn(kErrorCases), [](const auto& info) {
    const int kind = info.param.kind;
    return std::string(info.param.korean ? "Korean" : "English") + "Kind" +
           (kind < 0 ? "Minus" + std::to_string(-kind) : std::to_string(kind));
});

// The start-up chain ----------------------------------------------------------------

struct ChainCase
{
    const char* name;
    bool tutorialDone, unreadMail, notice, korean;
    enum Shown
    {
        Nothing,
        Tutorial,
        MailNotice,
        Rankings
    } shown;
};

const ChainCase kChainCases[] = {
    {"NothingToSay", true, false, false, false, ChainCase::Nothing},
    {"TutorialFirst", false, true, true, false, ChainCase::Tutorial},
    {"MailBeforeNotice", true, true, true, false, ChainCase::MailNotice},
    {"MailInKorean", true, true, false, true, ChainCase::MailNotice},
    {"NoticeAlone", true, false, true, false, ChainCase::Rankings},
};

class HeroLayerStartup : public HeroLayerDialogs, public ::testing::WithParamInterface<ChainCase>
{
};

TEST_P(HeroLayerStartup, EnteringTheStageShowsOneItemOfTheChain)
{
    const ChainCase& c = GetParam();
    setLanguage(c.korean);
    user->m_bTutorialDone = c.tutorialDone;
    user->m_bUnreadMessage = c.unreadMail;
    user->m_bNotice = c.notice;
    const size_t mark = logLines().size();
    screen = buildScreen();

    EXPECT_EQ(child(kCutsceneTag) != nullptr, c.shown == ChainCase::Tutorial);
    EXPECT_EQ(questDialog() != nullptr, c.shown == ChainCase::MailNotice);
    EXPECT_EQ(rankings() != nullptr, c.shown == ChainCase::Rankings);
    EXPECT_EQ(screen->dialogs().m_bStartupDialog, c.shown == ChainCase::MailNotice);
    // The tutorial's view takes touches itself; the notice and the popup keep the menu blocked.
    const bool blocked = c.shown == ChainCase::MailNotice || c.shown == ChainCase::Rankings;
    EXPECT_EQ(screen->m_bTouchBlocked, blocked);
    EXPECT_EQ(loggedSince(mark, "TouchOn from AppInstallInfo"), !blocked);

    switch (c.shown) {
    case ChainCase::Tutorial:
        EXPECT_TRUE(logged("TouchOff from showTutorial"));
        EXPECT_TRUE(screen->dialogs().m_bMailNoticePending); // waits for the next entry
        EXPECT_TRUE(user->m_bNotice);
        break;
    case ChainCase::MailNotice:
        EXPECT_TRUE(showsText(questDialog(), c.korean ? kMailNoticeKorean : kMailNoticeEnglish));
        EXPECT_FALSE(screen->dialogs().m_bMailNoticePending);
        EXPECT_EQ(user->m_bNotice, c.notice);
        break;
    case ChainCase::Rankings:
        EXPECT_EQ(rankings()->m_nTab, 2);
        EXPECT_FALSE(user->m_bNotice);
        EXPECT_TRUE(logged("TouchOff from RankingCallback"));
        break;
    case ChainCase::Nothing:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Every, HeroLayerStartup, ::testing::ValuesIn(kChainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeroLayerDialogs, FirstStartPlaysTheTutorialTheNextEntryTheMailThenTheNotice)
{
    user->m_bTutorialDone = false;
    user->m_bUnreadMessage = true;
    user->m_bNotice = true;
    screen = buildScreen();
    ASSERT_NE(child(kCutsceneTag), nullptr);
    tapAway(); // the tutorial's only line
    EXPECT_EQ(child(kCutsceneTag), nullptr);
    EXPECT_TRUE(user->m_bTutorialDone);
    EXPECT_EQ(questDialog(), nullptr);
    EXPECT_EQ(rankings(), nullptr);

    // The next time the main screen enters the stage.
    screen = buildScreen();
    ASSERT_NE(questDialog(), nullptr);
    EXPECT_TRUE(showsText(questDialog(), kMailNoticeEnglish));
    audio->clear();
    tapAway();
    EXPECT_EQ(questDialog(), nullptr);
    ASSERT_NE(rankings(), nullptr);
    EXPECT_EQ(rankings()->m_nTab, 2);
    EXPECT_EQ(rankings()->m_nPopupKind, 1010);
    EXPECT_EQ(rankings()->getLocalZOrder(), 8);
    EXPECT_FLOAT_EQ(rankings()->getScale(), 1.1f);
    EXPECT_FALSE(user->m_bNotice);
    EXPECT_TRUE(screen->m_bTouchBlocked);
    EXPECT_FALSE(musicResumed());

    pressRankingsClose();
    EXPECT_EQ(rankings(), nullptr);
    EXPECT_FALSE(screen->m_bTouchBlocked);
    EXPECT_TRUE(logged("TouchOn from CloseCallback"));
}

TEST_F(HeroLayerDialogs, MailNoticeRefreshesThePanelAndTheGoldCounter)
{
    user->m_nCoin = 777;
    user->m_nABPotion = 3;
    screen->dialogs().m_bMailNoticePending = true;
    screen->dialogs().showAppInstallInfo();
    EXPECT_EQ(screen->status().m_nCoinTarget, 777);
    EXPECT_EQ(screen->status().m_pProtectCount->getString(), "3 ea");
}

TEST_F(HeroLayerDialogs, AnInvitationAtStartWaitsInsteadOfTheChain)
{
    testhost::setInt("GooglePlay_isExistInvitation", 1);
    user->m_bTutorialDone = false;
    const size_t mark = logLines().size();
    screen = buildScreen();
    EXPECT_EQ(child(kCutsceneTag), nullptr);
    EXPECT_TRUE(screen->m_bTouchBlocked);
    EXPECT_TRUE(loggedSince(mark, "TouchOff from Enter-GoogleplayMPInvitation"));
    EXPECT_FALSE(loggedSince(mark, "TouchOn from AppInstallInfo"));
}

TEST_F(HeroLayerDialogs, RankingsOpenOnceAndReplaceAnotherPopupWithoutItsCloseHandler)
{
    screen->sideMenu().RankingCallback(0);
    RankingView* first = rankings();
    ASSERT_NE(first, nullptr);
    screen->sideMenu().RankingCallback(2);
    EXPECT_EQ(rankings(), first);
    EXPECT_EQ(first->m_nTab, 0);

    // Another popup in the same place gives way; its close handler does not run.
    screen->dialogs().CloseCallback(first);
    auto* other = RankingView::create();
    other->m_nPopupKind = 1022;
    screen->addChild(other, 8, kTopPopupTag);
    screen->releaseTouch("Test");
    screen->sideMenu().RankingCallback(2);
    ASSERT_NE(rankings(), nullptr);
    EXPECT_NE(rankings(), other);
    EXPECT_EQ(rankings()->m_nTab, 2);
    EXPECT_TRUE(screen->m_bTouchBlocked);
}

} // namespace

// The tutorial over the main screen ----------------------------------------------

class HeroLayerTutorial : public HeroLayerDialogs
{
protected:
    void SetUp() override
    {
        HeroLayerDialogs::SetUp();
        writeWritable("script_2.json", R"({"Script":[{"line":0,"command":"script","text":"Welcome"},
                                                     {"line":1,"command":"inputname"},
                                                     {"line":2,"command":"script","text":"Named"}]})");
        user->m_bTutorialDone = false;
        user->m_Items[0].level = -1;
        screen = buildScreen();
        ASSERT_NE(cutscene(), nullptr);
        testhost::takeCalls();
    }

    CutsceneView* cutscene() const { return dynamic_cast<CutsceneView*>(child(kCutsceneTag)); }
    std::string shownLine() const
    {
        QuestDialog* line =
            dynamic_cast<QuestDialog*>(cutscene()->getChildByTag(CutsceneView::kLineDialogTag));
        return line ? textsOf(line) : "(none)";
    }
    static std::string textsOf(Node* node)
    {
        std::string text;
        for (Node* child : node->getChildren())
            if (auto* label = dynamic_cast<Label*>(child))
                text += label->getString();
        return text;
    }
    // The sword's slot, locked: outside the tutorial a tap opens the purchase prompt.
    void tapLockedSlot() { tap(471, 487); }
};

TEST_F(HeroLayerTutorial, TheBackKeyOnALineOnlyAsksToExit)
{
    ASSERT_EQ(shownLine(), "Welcome");
    Director::getInstance()->handleBackKey();
    std::vector<std::string> calls = testhost::takeCalls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
        return call.starts_with("ExitGame");
    })) << "the main screen's back key asks the host to end the game";
    EXPECT_EQ(shownLine(), "Welcome") << "and the same press must not also dismiss the line";
}

TEST_F(HeroLayerTutorial, TapsWhileTheNameIsSentNeverReachTheMainScreen)
{
    server.script("/ancrx_service/sendname.php", {200, urlstring::urlEncode(R"({"result":100})"), 1500});
    tapAway(); // the welcome line; the name input opens
    EditBox::deliverTextInput("Avalon");
    auto* confirm = dynamic_cast<MessageDialog*>(cutscene()->getChildByTag(CutsceneView::kMessageBoxTag));
    ASSERT_NE(confirm, nullptr);
    tap(kCentre.x + 80, kCentre.y - 107); // OK: the name goes out
    ASSERT_TRUE(stepUntil([&] { return server.requestCount("/ancrx_service/sendname.php") == 1; }));
    ASSERT_TRUE(cutscene()->isBusy());

    tapLockedSlot();
    EXPECT_EQ(questDialog(), nullptr) << "no purchase prompt under the tutorial";
    ASSERT_TRUE(stepUntil([&] { return shownLine() == "Named"; }));
    EXPECT_EQ(questDialog(), nullptr);
    EXPECT_EQ(server.requestCount("/ancrx_service/buyequip.php"), 0);
}
