// The cutscene player: reading scripts from the writable folder, the
// resources or the game server, playing their lines, the kingdom-name input
// with its request, and the scripts we ship.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "BadReplies.h"
#include "BaseLayer.h"
#include "CutsceneView.h"
#include "HeroLayer.h"
#include "MessageDialog.h"
#include "QuestDialog.h"
#include "ScreenArt.h"
#include "ScreenTest.h"
#include "SoundManager.h"
#include "UserData.h"
#include "urlstring.h"

#include "engine/platform/AudioEngine.h"
#include "engine/platform/RecordingAudioBackend.h"
#include "engine/render/ImageWriter.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Label.h"

using namespace engine;

namespace {

const Vec2 kCentre{640, 360};
constexpr const char* kNamePath = "/ancrx_service/sendname.php";
constexpr const char* kScriptPath = "/ancrx_service/cutscene.php";
constexpr const char* kFlagPath = "/ancrx_service/setflag.php";
// Where the owner puts the view.
constexpr int kViewTag = 1099;
constexpr int kViewZOrder = 99;

// The screen under the cutscene: removes the view when it is asked to close,
// and counts the touches that get past it.
class Owner : public Layer
{
public:
    static Owner* create()
    {
        auto* owner = new Owner();
        owner->autorelease();
        owner->setTouchEnabled(true);
        owner->setSwallowsTouches(true);
        return owner;
    }

    void onClose(Node* node)
    {
        ++closes;
        removeChild(node, true);
    }
    void onChanged(Node*) { ++changes; }
    bool onTouchBegan(Touch*) override
    {
        ++touchesBelow;
        return true;
    }

    int closes = 0;
    int changes = 0;
    int touchesBelow = 0;
};

// The platform's text input: counts how often it was opened.
class Keyboard : public TextInputHost
{
public:
    void requestTextInput(const TextInputRequest& request) override
    {
        ++opened;
        last = request;
    }
    int opened = 0;
    TextInputRequest last;
};

std::string textOf(Node* node)
{
    std::string text;
    for (Node* child : node->getChildren())
        if (auto* label = dynamic_cast<Label*>(child))
            text += label->describeContent();
    return text;
}

std::string readData(const std::string& name)
{
    std::ifstream in(std::string(ANVIL_DATA_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Cutscene : public ScreenTest
{
protected:
    static void SetUpTestSuite()
    {
        std::vector<ScreenArt::Frame> message = {{"message_dialog/dialog_back.png", 500, 300}};
        std::vector<ScreenArt::Frame> quest = {{"quest_dialog/quest_back.png", 700, 250},
                                               {"quest_dialog/btn_quest_next_normal.png", 120, 50},
                                               {"quest_dialog/btn_quest_next_selected.png", 120, 50}};
        for (const char* language : {"_kr", ""})
            for (const char* state : {"_normal", "_selected"})
                for (const char* kind : {"btn_cancel", "btn_ok"})
                    message.push_back(
                        {std::string("message_dialog/") + kind + language + state + ".png", 140, 60});
        ScreenArt::atlas("Images/message_dialog.plist", message);
        ScreenArt::atlas("Images/quest_dialog.plist", quest);
        ScreenArt::font("Fonts/Daum_SemiBold.ttf");
        ScreenArt::write("Sound/Effects/button_click.wav", "RIFF");
    }

    void SetUp() override
    {
        ScreenTest::SetUp();
        // The stand-in art first, then data/ for the scripts we ship.
        FileUtils::getInstance().setSearchPaths({ScreenArt::folder(), ANVIL_DATA_DIR});
        AudioEngine::getInstance()->setBackend(std::make_unique<RecordingAudioBackend>());
        rapidjson::Document allOn;
        allOn.Parse(R"({"Sound":{}})");
        SoundManager::sharedManager()->ReadDocument(allOn);
        EditBox::setTextInputHost(&keyboard);
        user = UserData::getInstance();
        user->m_nUserIdx = 42;
        user->m_strGuestId = "guest-7";
        user->m_strUserName = "Before";
        owner = Owner::create();
        runWithRoot(owner, 11111);
    }

    void TearDown() override
    {
        view = nullptr;
        EditBox::setTextInputHost(nullptr);
        ScreenTest::TearDown();
    }

    // Opens script `number` the way the main screen does.
    int play(int number)
    {
        view = CutsceneView::create();
        view->SetCloseCallback(owner, &Owner::onClose);
        view->SetChangedCallback(owner, &Owner::onChanged);
        view->setPosition(0, 0);
        owner->addChild(view.get(), kViewZOrder, kViewTag);
        const int started = view->startCutscene(number);
        stepFrame();
        return started;
    }
    int playScript(const std::string& document, int number = 7)
    {
        writeWritable("script_" + std::to_string(number) + ".json", document);
        return play(number);
    }

    bool onStage() const { return view->getParent() != nullptr; }

    // The conversation boxes of the lines, bottom first.
    std::vector<QuestDialog*> lineBoxes() const
    {
        std::vector<QuestDialog*> boxes;
        for (Node* child : view->getChildren())
            if (auto* box = dynamic_cast<QuestDialog*>(child))
                boxes.push_back(box);
        return boxes;
    }
    // The text of the box on top; empty when none is shown.
    std::string shownLine() const
    {
        auto boxes = lineBoxes();
        return boxes.empty() ? std::string("(none)") : textOf(boxes.back());
    }
    // A tap away from every button: dismisses the line box on top.
    void dismissLine() { tap(100, 650); }

    MessageDialog* messageBox() const
    {
        return dynamic_cast<MessageDialog*>(view->getChildByTag(CutsceneView::kMessageBoxTag));
    }
    // The buttons of the view's message boxes, in the dialog's own space.
    void pressOkAlone() { tap(kCentre.x, kCentre.y - 107); }
    void pressOkBesideCancel() { tap(kCentre.x + 80, kCentre.y - 107); }
    void pressCancel() { tap(kCentre.x - 82, kCentre.y - 107); }

    static std::string nameScript()
    {
        return R"({"Script":[{"line":0,"command":"inputname"},
                             {"line":1,"command":"script","text":"after the name"}]})";
    }
    // Plays a script that asks for the name and confirms `name`, with the server answering `reply`.
    void nameTheKingdom(const std::string& name, FixtureServer::Reply reply)
    {
        server.script(kNamePath, std::move(reply));
        playScript(nameScript());
        EditBox::deliverTextInput(name);
        ASSERT_NE(messageBox(), nullptr) << "no confirmation for " << name;
        pressOkBesideCancel();
        ASSERT_TRUE(stepUntil([&] { return server.requestCount(kNamePath) == 1; }));
    }

    Keyboard keyboard;
    UserData* user = nullptr;
    Owner* owner = nullptr;
    RefPtr<CutsceneView> view;
};

TEST_F(Cutscene, LinesPlayInNumberOrderWhateverTheArrayOrder)
{
    struct Case
    {
        const char* name;
        const char* script;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"lines 0, 2 and 5 with gaps",
         R"({"Script":[{"line":5,"command":"script","text":"five"},
                       {"line":0,"command":"script","text":"zero"},
                       {"line":2,"command":"scriptleft","text":"two"}]})",
         {"zero", "two", "five"}},
        {"-1, 256 and a text line number are ignored, 255 is played",
         R"({"Script":[{"line":-1,"command":"script","text":"minus one"},
                       {"line":256,"command":"script","text":"too far"},
                       {"line":"3","command":"script","text":"a text"},
                       {"line":255,"command":"script","text":"last"}]})",
         {"last"}},
        {"commands without a box go straight on",
         R"({"Script":[{"line":0,"command":"bgimage"},{"line":1,"command":"image"},
                       {"line":2,"command":"imageremove"},{"line":3,"command":"text"},
                       {"line":4,"command":"Script"},{"line":5},{"line":6,"command":7},
                       {"line":7,"command":"script","text":"seven"}]})",
         {"seven"}},
        {"no Script", R"({"colorA":200})", {}},
        {"Script is not an array", R"({"Script":{"line":0,"command":"script","text":"x"}})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner->closes = 0;
        EXPECT_EQ(playScript(c.script), CutsceneView::kStarted);
        for (const std::string& expected : c.shown) {
            ASSERT_EQ(lineBoxes().size(), 1u);
            EXPECT_EQ(shownLine(), expected);
            EXPECT_EQ(owner->closes, 0);
            dismissLine();
        }
        EXPECT_EQ(owner->closes, 1);
        EXPECT_FALSE(onStage());
    }
}

TEST_F(Cutscene, ASecondScriptReplacesEveryLineOfTheFirst)
{
    playScript(R"({"Script":[{"line":1,"command":"script","text":"first script"}]})");
    writeWritable("script_8.json", R"({"Script":[{"line":0,"command":"script","text":"zero"},
                                                 {"line":2,"command":"script","text":"two"}]})");
    view->startCutscene(8);
    stepFrame();
    EXPECT_EQ(shownLine(), "zero");
    dismissLine(); // line 1 of the second script is empty
    EXPECT_EQ(shownLine(), "two");
}

TEST_F(Cutscene, ALineBoxIsCentredWithItsTagAndPortrait)
{
    playScript(R"({"Script":[{"line":0,"command":"scriptleft","icon":7,"text":"hello"}]})");
    Node* box = view->getChildByTag(CutsceneView::kLineDialogTag);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getLocalZOrder(), CutsceneView::kLineDialogZOrder);
    EXPECT_EQ(box->getPosition(), kCentre);
}

TEST_F(Cutscene, ARepeatedLineNumberOverridesNumbersAndKeepsEarlierTexts)
{
    rapidjson::Document doc;
    doc.Parse(R"([{"command":"script","icon":4,"icon2":5,"posx":6,"posy":7,"dir":1,"fontsize":30,"colorR":9,
                   "name":"Smith","namekr":"대장장이","text":"first","textkr":"처음"},
                  {"command":"messagebox","icon1":8,"direction":2,"text":"second","fontsize":"big"}])");
    ASSERT_TRUE(doc.IsArray());
    _SceneScript line;
    line.Read(doc[0]);
    EXPECT_EQ(line.icon, 4);
    EXPECT_EQ(line.direction, 1);
    EXPECT_EQ(line.fontsize, 30);
    EXPECT_EQ(line.colour, 9);
    line.Read(doc[1]);
    EXPECT_EQ(line.command, "messagebox");
    EXPECT_EQ(line.icon, 8);   // "icon1" when there is no "icon"
    EXPECT_EQ(line.icon2, -1); // absent from the later element
    EXPECT_EQ(line.posx, -1);
    EXPECT_EQ(line.posy, -1);
    EXPECT_EQ(line.direction, 2); // "direction" before "dir"
    EXPECT_EQ(line.fontsize, -1); // a text where a number belongs counts as absent
    EXPECT_EQ(line.colour, -1);
    EXPECT_EQ(line.name, "Smith");
    EXPECT_EQ(line.namekr, "대장장이");
    EXPECT_EQ(line.text, "second");
    EXPECT_EQ(line.textkr, "처음");

    line.Read(doc[0].SetObject()); // an element without keys clears the command
    EXPECT_EQ(line.command, "");
    EXPECT_EQ(line.text, "second");
}

TEST_F(Cutscene, TheLayerTakesItsColourModulo256)
{
    playScript(R"({"colorR":300,"colorG":-1,"colorB":"7","colorA":511,
                   "Script":[{"line":0,"command":"script","text":"x"}]})");
    EXPECT_EQ(view->getColor(), (Color3B{44, 255, 0}));
    EXPECT_EQ(view->getOpacity(), 255);

    playScript(R"({"Script":[{"line":0,"command":"script","text":"x"}]})", 8);
    EXPECT_EQ(view->getColor(), Color3B::BLACK);
    EXPECT_EQ(view->getOpacity(), 0);
}

TEST_F(Cutscene, KoreanTextsAreChosenAndMissingOnesStayEmpty)
{
    const std::string script = R"({"Script":[
        {"line":0,"command":"script","name":"Smith","namekr":"대장장이","text":"Hello","textkr":"안녕하세요"},
        {"line":1,"command":"script","name":"Smith","text":"English only"}]})";
    {
        DeviceLanguage device(LanguageType::Korean);
        playScript(script);
        EXPECT_EQ(shownLine(), "안녕하세요");
        dismissLine();
        ASSERT_EQ(lineBoxes().size(), 1u);
        EXPECT_EQ(shownLine(), ""); // a box without text
        dismissLine();
    }
    playScript(script);
    EXPECT_EQ(shownLine(), "Hello");

    // The speaker (kept with the line, the box does not draw it).
    rapidjson::Document doc;
    doc.Parse(R"({"name":"Smith","text":"English only"})");
    _SceneScript line;
    line.Read(doc);
    EXPECT_EQ(line.shownName(true), "");
    EXPECT_EQ(line.shownText(true), "");
    EXPECT_EQ(line.shownName(false), "Smith");
}

TEST_F(Cutscene, AMessageBoxLineGoesOnAtOnceAndItsDismissalAdvancesToo)
{
    playScript(R"({"Script":[{"line":0,"command":"messageboxleft","text":"message","fontsize":40},
                             {"line":1,"command":"script","text":"speech"},
                             {"line":2,"command":"script","text":"third"}]})");
    auto boxes = lineBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(textOf(boxes[0]), "message");
    EXPECT_EQ(textOf(boxes[1]), "speech"); // on top
    for (QuestDialog* box : boxes)
        EXPECT_EQ(box->getTag(), CutsceneView::kLineDialogTag);

    dismissLine(); // the speech, on top
    boxes = lineBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(textOf(boxes[0]), "message");
    EXPECT_EQ(textOf(boxes[1]), "third");

    Director::getInstance()->handleBackKey(); // the back key belongs to the screen below
    EXPECT_EQ(lineBoxes().size(), 2u);
    dismissLine(); // the last line: the cutscene ends, the message box goes with the view
    EXPECT_EQ(owner->closes, 1);
}

// The view holds its boxes, and each box's handler holds the view: a cutscene
// that ends while a box is open must still let both go.
TEST_F(Cutscene, ACutsceneEndingOnAnOpenBoxFreesTheViewAndTheBox)
{
    playScript(R"({"Script":[{"line":0,"command":"messagebox","text":"farewell"}]})");
    ASSERT_EQ(owner->closes, 1);
    stepFrame();
    EXPECT_EQ(view->getChildByTag(CutsceneView::kLineDialogTag), nullptr)
        << "the view closes its boxes when it leaves the stage";
    EXPECT_EQ(view->getReferenceCount(), 1u) << "only the test holds the view";
}

TEST_F(Cutscene, AScriptThatDoesNotParseAsksToCloseAndAnswers255)
{
    struct Case
    {
        const char* name;
        bool writable;
        const char* bytes;
    };
    const Case cases[] = {
        {"writable folder, broken JSON", true, "{\"Script\":["},
        {"writable folder, empty file", true, ""},
        {"writable folder, not an object", true, "[1,2]"},
        {"resources, broken JSON", false, "{\"Script\":[{\"line\":0,"},
    };
    int number = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++number;
        const std::string name = "script_" + std::to_string(number) + ".json";
        if (c.writable)
            writeWritable(name, c.bytes);
        else
            ScreenArt::write("script/" + name, c.bytes);
        owner->closes = 0;
        EXPECT_EQ(play(number), CutsceneView::kUnreadable);
        EXPECT_EQ(owner->closes, 1);
        EXPECT_FALSE(onStage());
    }
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(Cutscene, TheWritableFolderComesBeforeTheResources)
{
    writeWritable("script_2.json", R"({"Script":[{"line":0,"command":"script","text":"local copy"}]})");
    play(2);
    EXPECT_EQ(shownLine(), "local copy");
    std::filesystem::remove(writable() / "script_2.json");
    play(2);
    EXPECT_NE(shownLine(), "local copy"); // the tutorial among the resources
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(Cutscene, AScriptFoundNowhereIsDownloaded)
{
    const std::string document =
        R"({"colorA":100,"Script":[{"line":0,"command":"script","text":"served 50%"}]})";
    server.script(kScriptPath, {200, urlstring::urlEncode(document)});
    EXPECT_EQ(play(31), CutsceneView::kStarted);
    ASSERT_TRUE(stepUntil([&] { return !lineBoxes().empty(); }));
    EXPECT_EQ(shownLine(), "served 50%");
    EXPECT_EQ(view->getOpacity(), 100);
    ASSERT_EQ(server.requestCount(kScriptPath), 1u);
    EXPECT_EQ(server.requests()[0].body, "useridx=42&guestidx=guest-7&cutscene=31");
    EXPECT_FALSE(std::filesystem::exists(writable() / "script_31.json"));
}

TEST_F(Cutscene, AFailedDownloadEndsTheCutscene)
{
    struct Case
    {
        const char* name;
        FixtureServer::Reply reply;
    };
    const Case cases[] = {
        {"server error", {500, R"({"Script":[{"line":0,"command":"script","text":"x"}]})"}},
        {"empty body", {200, ""}},
        {"not JSON", {200, "<html>busy</html>"}},
        {"malformed escape", {200, "%7B%zz"}},
        {"connection dropped", {200, std::string(2000, ' '), 0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script(kScriptPath, c.reply);
        owner->closes = 0;
        play(32);
        ASSERT_TRUE(stepUntil([&] { return owner->closes == 1; }));
        EXPECT_TRUE(lineBoxes().empty());
    }
}

TEST_F(Cutscene, AReplyAfterTheOwnerLetGoOfTheViewReachesNoHandler)
{
    // The owner is gone (its screen was replaced) while the script was still downloading.
    server.script(kScriptPath, {500, "", 100});
    play(33);
    owner->removeChild(view.get(), true);
    // The download holds the view until its reply was handled.
    ASSERT_TRUE(stepUntil([&] { return view->getReferenceCount() == 1; }));
    EXPECT_EQ(owner->closes, 0);
    EXPECT_EQ(owner->changes, 0);
}

TEST_F(Cutscene, SetflagSendsTheFlagAndGoesOn)
{
    server.script(kFlagPath, {200, "{\"result\":100}"});
    playScript(R"({"Script":[{"line":0,"command":"setflag","icon":12},
                             {"line":1,"command":"script","text":"next"}]})");
    EXPECT_EQ(shownLine(), "next");
    ASSERT_TRUE(stepUntil([&] { return server.requestCount(kFlagPath) == 1; }));
    EXPECT_EQ(server.requests()[0].body, "useridx=42&guestidx=guest-7&flag=12&key=12");
}

TEST_F(Cutscene, TheViewTakesEveryTouchAndIgnoresTheBackKey)
{
    playScript(R"({"Script":[{"line":0,"command":"inputname"}]})");
    EXPECT_EQ(view->getTouchPriority(), CutsceneView::kTouchPriority);
    tap(300, 300);
    Director::getInstance()->handleBackKey();
    EXPECT_EQ(owner->touchesBelow, 0);
    EXPECT_EQ(owner->closes, 0);
    EXPECT_FALSE(view->isBusy());
}

TEST_F(Cutscene, TheNameInputOpensOnTheLineAndOnEveryTapWhileItIsWanted)
{
    DeviceLanguage device(LanguageType::Korean);
    playScript(nameScript());
    EditBox* box = view->getNameBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getTag(), CutsceneView::kNameBoxTag);
    EXPECT_EQ(box->getLocalZOrder(), CutsceneView::kNameBoxZOrder);
    EXPECT_EQ(box->getPosition(), kCentre);
    EXPECT_EQ(box->getPlaceHolder(), "왕국의 이름");
    EXPECT_EQ(box->getMaxLength(), 50);
    EXPECT_EQ(box->getContentSize(), (Size{542, 60}));
    EXPECT_EQ(keyboard.opened, 1);
    EXPECT_EQ(keyboard.last.returnType, static_cast<int>(EditBoxReturnType::Done));
    EXPECT_EQ(keyboard.last.inputFlag, static_cast<int>(EditBoxInputFlag::InitialCapsSentence));
    EXPECT_TRUE(logged("openInputName Call From showNextLine"));
    EXPECT_TRUE(view->isInputPending());
    EXPECT_TRUE(lineBoxes().empty()); // the line waits

    tap(300, 300);
    EXPECT_EQ(keyboard.opened, 2);
    EXPECT_TRUE(logged("openInputName Call From ccToucEnded"));
}

TEST_F(Cutscene, ANameOfTwoBytesOrLessIsAskedForAgain)
{
    struct Case
    {
        const char* typed;
        bool confirmed;
    };
    const Case cases[] = {{"", false}, {"ab", false}, {"abc", true}, {"왕", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        DeviceLanguage device(LanguageType::Korean);
        keyboard.opened = 0;
        playScript(nameScript());
        EditBox::deliverTextInput(c.typed);
        EXPECT_EQ(messageBox() != nullptr, c.confirmed);
        EXPECT_EQ(view->isBusy(), c.confirmed);
        EXPECT_EQ(keyboard.opened, c.confirmed ? 1 : 2);
        EXPECT_EQ(view->isInputPending(), !c.confirmed);
        if (!c.confirmed) {
            EXPECT_TRUE(logged("openInputName Call From eidtBoxTextChanged (No Input)"));
            continue;
        }
        EXPECT_EQ(textOf(messageBox()), std::string(c.typed) + "\n로 왕국의 이름을 정하시겠습니까?");
        EXPECT_EQ(messageBox()->getLocalZOrder(), CutsceneView::kMessageBoxZOrder);
        EXPECT_EQ(messageBox()->getPosition(), kCentre);
        EXPECT_EQ(view->getNameBox()->getPosition(), (Vec2{0, -148}));
        owner->removeChild(view.get(), true);
    }
}

TEST_F(Cutscene, CancellingTheConfirmationReopensTheInput)
{
    playScript(nameScript());
    EditBox::deliverTextInput("Avalon");
    ASSERT_NE(messageBox(), nullptr);
    EXPECT_EQ(textOf(messageBox()), "Would to change Guild Introduction to \nAvalon ?");
    tap(300, 600); // the box takes the touch, the view is busy
    EXPECT_EQ(keyboard.opened, 1);
    pressCancel();
    EXPECT_EQ(messageBox(), nullptr);
    EXPECT_FALSE(view->isBusy());
    EXPECT_EQ(keyboard.opened, 2);
    EXPECT_TRUE(logged("openInputName Call From OnMessageDialogBoxReinput"));
    EXPECT_EQ(server.requestCount(kNamePath), 0u);
}

TEST_F(Cutscene, AnAcceptedNameRenamesAndGoesOn)
{
    nameTheKingdom("왕국 Avalon", {200, R"({"result":100,"UserData":{"username":"ignored"}})"});
    ASSERT_TRUE(stepUntil([&] { return !view->isBusy(); }));
    EXPECT_EQ(user->m_strUserName, "왕국 Avalon");
    EXPECT_EQ(shownLine(), "after the name");
    EXPECT_EQ(server.requests()[0].body,
              "useridx=42&guestidx=guest-7&name=" + urlstring::urlEncode("왕국 Avalon"));

    // As the last line, the accepted name ends the cutscene.
    server.clearRequests();
    server.script(kNamePath, {200, R"({"result":100})"});
    playScript(R"({"Script":[{"line":0,"command":"inputname"}]})");
    EditBox::deliverTextInput("Camelot");
    pressOkBesideCancel();
    ASSERT_TRUE(stepUntil([&] { return owner->closes == 1; }));
    EXPECT_EQ(user->m_strUserName, "Camelot");
}

TEST_F(Cutscene, RefusedNamesShowTheirMessageHalfASecondLater)
{
    struct Case
    {
        int result;
        const char* message;
        bool goesOn; // else the input opens again
    };
    const Case cases[] = {
        {800, "You can't change name.", true},
        {870, "You can't change name more.", true},
        {880, "You can't use this name.\nPlease use other name.", false},
        {890, "This name was already exist.\nPlease use other name.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        server.clearRequests();
        keyboard.opened = 0;
        nameTheKingdom("Avalon", {200, "{\"result\":" + std::to_string(c.result) + "}"});
        ASSERT_TRUE(stepUntil([&] { return view->isScheduled(&CutsceneView::scheduledMessageBox); }));
        EXPECT_TRUE(view->isBusy());
        stepSeconds(0.4f);
        EXPECT_EQ(messageBox(), nullptr);
        tap(300, 600); // busy: the view takes the touch and does nothing with it
        EXPECT_EQ(owner->touchesBelow, 0);
        EXPECT_EQ(keyboard.opened, 1);
        stepSeconds(0.2f);
        ASSERT_NE(messageBox(), nullptr);
        EXPECT_EQ(textOf(messageBox()), c.message);

        pressOkAlone();
        EXPECT_EQ(messageBox(), nullptr);
        EXPECT_FALSE(view->isBusy());
        EXPECT_EQ(user->m_strUserName, "Before");
        EXPECT_EQ(shownLine(), c.goesOn ? "after the name" : "(none)");
        EXPECT_EQ(keyboard.opened, c.goesOn ? 1 : 2);
        owner->removeChild(view.get(), true);
    }
}

TEST_F(Cutscene, ANameReplyWithoutAKnownResultReopensTheInput)
{
    struct Case
    {
        const char* name;
        FixtureServer::Reply reply;
    };
    const Case cases[] = {
        {"result missing", {200, R"({"UserData":{}})"}},
        {"result as a string", {200, R"({"result":"100"})"}},
        {"unknown result", {200, R"({"result":555})"}},
        {"not JSON", {200, "oops"}},
        {"server error", {500, R"({"result":100})"}},
        {"connection dropped", {200, std::string(2000, ' '), 0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        keyboard.opened = 0;
        nameTheKingdom("Avalon", c.reply);
        ASSERT_TRUE(stepUntil([&] { return keyboard.opened == 2; }));
        EXPECT_TRUE(logged("openInputName Call From OnMovChangeNameCompleted"));
        EXPECT_TRUE(view->isInputPending());
        EXPECT_FALSE(view->isBusy()); // so a tap can reopen the input
        stepSeconds(0.6f);
        EXPECT_EQ(messageBox(), nullptr);
        EXPECT_EQ(user->m_strUserName, "Before");
        tap(300, 300);
        EXPECT_EQ(keyboard.opened, 3);
        owner->removeChild(view.get(), true);
    }
}

TEST_F(Cutscene, TheChangedCallbackIsOfferedOnRequestOnly)
{
    playScript(R"({"Script":[{"line":0,"command":"script","text":"x"}]})");
    EXPECT_EQ(owner->changes, 0);
    view->UpdateUserData();
    EXPECT_EQ(owner->changes, 1);
}

// The scripts we ship: the tutorial among the resources, the dungeon openings on the server.
struct ShippedScript
{
    std::string file;
    bool asksForTheName;
};
const ShippedScript kShipped[] = {
    {"script/script_2.json", true},
    {"server/cutscene/script_100.json", false},
    {"server/cutscene/script_101.json", false},
    {"server/cutscene/script_102.json", false},
    {"server/cutscene/script_103.json", false},
};

TEST(ShippedScripts, EveryLineIsWholeInBothLanguages)
{
    const std::vector<std::string> speech = {"script", "scriptleft"};
    for (const ShippedScript& shipped : kShipped) {
        SCOPED_TRACE(shipped.file);
        rapidjson::Document doc;
        doc.Parse(readData(shipped.file).c_str());
        ASSERT_FALSE(doc.HasParseError());
        ASSERT_TRUE(doc.HasMember("Script") && doc["Script"].IsArray());
        const auto& lines = doc["Script"];
        int inputs = 0;
        for (rapidjson::SizeType i = 0; i < lines.Size(); ++i) {
            const auto& element = lines[i];
            ASSERT_TRUE(element["line"].IsInt());
            EXPECT_EQ(element["line"].GetInt(), static_cast<int>(i)); // no gaps
            _SceneScript line;
            line.Read(element);
            if (line.command == "inputname") {
                ++inputs;
                continue;
            }
            if (line.command == "setflag")
                continue;
            ASSERT_NE(std::find(speech.begin(), speech.end(), line.command), speech.end()) << line.command;
            EXPECT_GT(line.icon, 0);
            for (const std::string* text : {&line.name, &line.namekr, &line.text, &line.textkr})
                EXPECT_FALSE(text->empty()) << "line " << i;
        }
        EXPECT_EQ(inputs, shipped.asksForTheName ? 1 : 0);
    }
}

TEST(ShippedScripts, TheTutorialEndsByTellingTheServerItIsDone)
{
    rapidjson::Document doc;
    doc.Parse(readData("script/script_2.json").c_str());
    ASSERT_TRUE(doc.IsObject());
    const auto& lines = doc["Script"];
    _SceneScript last;
    last.Read(lines[lines.Size() - 1]);
    EXPECT_EQ(last.command, "setflag");
    EXPECT_EQ(last.icon, 1);
}

TEST_F(Cutscene, TheTutorialPlaysToItsEndInBothLanguages)
{
    server.script(kNamePath, {200, R"({"result":100})"});
    server.script(kFlagPath, {200, R"({"result":100})"});
    for (LanguageType language : {LanguageType::English, LanguageType::Korean}) {
        SCOPED_TRACE(static_cast<int>(language));
        DeviceLanguage device(language);
        server.clearRequests();
        owner->closes = 0;
        keyboard.opened = 0;
        EXPECT_EQ(play(2), CutsceneView::kStarted);
        std::vector<std::string> shown;
        for (int step = 0; step < CutsceneView::kLineCount && onStage(); ++step) {
            if (view->isInputPending()) {
                EditBox::deliverTextInput("Avalon");
                pressOkBesideCancel();
                ASSERT_TRUE(stepUntil([&] { return !view->isBusy(); }));
                continue;
            }
            ASSERT_EQ(lineBoxes().size(), 1u) << "after " << shown.size() << " lines";
            shown.push_back(shownLine());
            EXPECT_FALSE(shown.back().empty());
            dismissLine();
        }
        EXPECT_EQ(owner->closes, 1);
        EXPECT_EQ(keyboard.opened, 1);
        EXPECT_GE(shown.size(), 10u);
        EXPECT_EQ(user->m_strUserName, "Avalon");
        ASSERT_TRUE(stepUntil([&] { return server.requestCount(kFlagPath) == 1; }));
        for (const FixtureServer::Request& request : server.requests()) {
            if (request.path == kFlagPath) {
                EXPECT_EQ(request.body, "useridx=42&guestidx=guest-7&flag=1&key=1");
            }
        }
        user->m_strUserName = "Before";
    }
}

// The tutorial's first line over the main screen, as the player sees it on
// the first start, drawn with the generated art into a PNG for people to look at.
TEST_F(Cutscene, TheTutorialsFirstLineOverTheMainScreen)
{
    if (std::string why = startDrawing({"Images/quest_dialog.plist", "Images/hero_manage1.plist"});
        !why.empty())
        GTEST_SKIP() << why;
    DeviceLanguage device(LanguageType::Korean);
    // The start-up chain would open the tutorial itself; this test opens it the way that chain does.
    user->m_bTutorialDone = true;
    user->m_bUnreadMessage = false;
    user->m_bNotice = false;
    user->m_nCoin = 5000;

    HeroLayer* screen = HeroLayer::create();
    runWithRoot(screen, BaseLayer::kRootLayerTag);
    CutsceneView* tutorial = CutsceneView::create();
    tutorial->setPosition(0, 0);
    screen->addChild(tutorial, kViewZOrder, kViewTag);
    ASSERT_EQ(tutorial->startCutscene(2), CutsceneView::kStarted);
    stepFrame();

    std::vector<uint8_t> pixels = readFrame();
    writeScreenshot(pixels, "cutscene_tutorial_line0.png");
    auto brightness = [](const std::vector<uint8_t>& frame, int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(719 - y) * 1280 + static_cast<std::size_t>(x)) * 4;
        return frame[at] + frame[at + 1] + frame[at + 2];
    };
    // Inside the conversation box (light parchment), left of its text.
    EXPECT_GT(brightness(pixels, 320, 230), 3 * 150);
    // The script's colour dims the screen around the box: the coin shop button is darker
    // than it is without the view's colour.
    tutorial->setOpacity(0);
    stepFrame();
    std::vector<uint8_t> undimmed = readFrame();
    EXPECT_LT(brightness(pixels, 400, 680) * 10, brightness(undimmed, 400, 680) * 6);
}

// Bad replies ------------------------------------------------------------------------

// Every bad reply (BadReplies.h) to the cutscene's requests ends in the
// player's way on: a failed kingdom name opens the input again with the name
// as it was, a failed download ends the cutscene; the record stays as it was.
class CutsceneBadReplies : public BadReplyMatrix<Cutscene>
{
protected:
    void SetUp() override
    {
        UserData::getInstance()->ResetUserData(); // not what the last case's good reply left
        Cutscene::SetUp();
    }

    std::vector<BadReplyEndpoint> endpoints() override
    {
        return {
            {"kingdom name", kNamePath, ReplyFormat::Encoded, R"({"result":100,"UserData":{"coin":300}})",
             [this] {
                 keyboard.opened = 0;
                 playScript(nameScript());
                 EditBox::deliverTextInput("Avalon");
                 ASSERT_NE(messageBox(), nullptr);
                 pressOkBesideCancel();
             },
             [this] { return !view->isBusy(); },
             [this](BadReply::Kind) {
                 EXPECT_TRUE(view->isInputPending());
                 EXPECT_EQ(keyboard.opened, 2) << "the input opens again";
                 EXPECT_TRUE(logged("openInputName Call From OnMovChangeNameCompleted"));
                 stepSeconds(0.6f);
                 EXPECT_EQ(messageBox(), nullptr);
             },
             [] {}, [this] { return onStage() && !view->isBusy(); }},
            {"script download", kScriptPath, ReplyFormat::Encoded,
             R"({"colorA":100,"Script":[{"line":0,"command":"script","text":"served"}]})",
             [this] { play(32); }, [this] { return owner->closes == 1 || !lineBoxes().empty(); },
             [this](BadReply::Kind) {
                 EXPECT_EQ(owner->closes, 1) << "the cutscene ends";
                 EXPECT_TRUE(lineBoxes().empty());
             },
             [this] {
                 for (int line = 0; line < 3 && onStage(); ++line) {
                     dismissLine();
                     stepFrame();
                 }
             },
             [this] { return owner->closes == 1 && !onStage(); }},
        };
    }
};

TEST_F(CutsceneBadReplies, LeaveThePlayerAWayOnWithTheRecordUnchanged)
{
    runBadReplies("the cutscene");
}

} // namespace
