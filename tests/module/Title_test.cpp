// From launch to the start button: the intro, the title screen with its
// terms, login flows and dialogs, and the loading scene.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "BaseLayer.h"
#include "GameApp.h"
#include "IntroLayer.h"
#include "LoadingScene.h"
#include "MessageDialog.h"
#include "Native.h"
#include "ScreenArt.h"
#include "ScreenTest.h"
#include "TitleLayer.h"
#include "UserData.h"

#include "engine/platform/RecordingAudioBackend.h"
#include "engine/render/ImageWriter.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Label.h"

using namespace engine;

namespace {

using Calls = std::vector<std::string>;

constexpr const char* kLogin = "/ancrx_service/userinfo.php";
constexpr const char* kAccepted = R"({"result":900})";
const char* const kLoginFailedEnglish =
    "An error has occurred.\nPlease check the network connection status\nPlease try again in a few minutes.";
const char* const kLoginFailedKorean =
    "접속에 실패하였습니다.\n네트워크 연결 상태를 확인하신후\n잠시후 다시 시도해주세요.";
const char* const kUpdateEnglish = "This game has been updated.\nPlease update from the market first.";
const char* const kUpdateKorean = "게임이 업데이트 되었습니다.\n마켓에서 업데이트를 먼저 해주세요.";

bool contains(const Calls& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class Title : public ScreenTest
{
protected:
    static void SetUpTestSuite()
    {
        ScreenArt::image("Images/Back/title_back.png", 1024, 600);
        ScreenArt::image("Images/Back/title_en_back.png", 1400, 700);
        ScreenArt::image("Images/Back/game_center_intro.png", 600, 300);
        for (const char* name :
             {"Text/title_gamestart_normal", "Text/title_gamestart_selected", "Text/title_brivok",
              "Text/btn_gamesvc", "Text/btn_persornal", "Text/terms_text", "Text/terms_checkbox",
              "Text/terms_checked", "Text/grb_all", "Text/grb_15", "Text/press_any_touch", "Text/loading",
              "loading"})
            ScreenArt::image(std::string("Images/") + name + ".png", 120, 40);
        ScreenArt::atlas("Images/message_dialog.plist", {{"message_dialog/dialog_back.png", 500, 300},
                                                         {"message_dialog/btn_ok_normal.png", 140, 60},
                                                         {"message_dialog/btn_ok_selected.png", 140, 60},
                                                         {"message_dialog/btn_ok_kr_normal.png", 140, 60},
                                                         {"message_dialog/btn_ok_kr_selected.png", 140, 60}});
        ScreenArt::font("Fonts/Daum_SemiBold.ttf");
        ScreenArt::write("Sound/main_title.mp3", "ID3");
    }

    void SetUp() override
    {
        ScreenTest::SetUp();
        GameApp::nameLoadingTargets(); // as the game does when it has finished launching
        audio = ScreenArt::use();
        GameSettings::getInstance().storePages = {{"0", "store:free"},      {"1", "store:naver"},
                                                  {"2", "store:tstore"},    {"10", "store:paid"},
                                                  {"default", "store:any"}, {"promotion", "store:promotion"}};
        // The record lives for the whole program: each test starts it from a finished login.
        user = UserData::getInstance();
        user->m_bLoginDone = true;
        user->m_bLoginFailed = false;
        user->m_bUpdateRequired = false;
        user->m_bTermsAgreed = false;
        user->m_bMojiseChecked = false;
        user->m_bMojiseActive = true;
    }

    TitleLayer* enterTitle(int clientType)
    {
        testhost::setInt("GetClientTarget", clientType);
        title = TitleLayer::create();
        runWithRoot(title, BaseLayer::kRootLayerTag);
        return title;
    }

    Node* menuItem(int tag) const
    {
        Node* menu = title->getChildByTag(TitleLayer::kMenuTag);
        return menu ? menu->getChildByTag(tag) : nullptr;
    }
    bool startVisible() const
    {
        Node* start = menuItem(TitleLayer::kStartTag);
        return start && start->isVisible();
    }
    MessageDialog* dialog() const
    {
        return dynamic_cast<MessageDialog*>(title->getChildByTag(DialogLayer::kMessageTag));
    }
    std::string dialogText() const
    {
        MessageDialog* box = dialog();
        for (Node* child : box ? box->getChildren() : std::vector<Node*>{})
            if (auto* label = dynamic_cast<Label*>(child))
                return label->getString();
        return {};
    }
    bool loginReplied()
    {
        return stepUntil([&] { return user->m_bLoginDone; });
    }
    Scene* running() const { return Director::getInstance()->getRunningScene(); }
    const char* rootType() const
    {
        Node* root = running() ? running()->getChildByTag(BaseLayer::kRootLayerTag) : nullptr;
        return root ? root->typeName() : "";
    }

    UserData* user = nullptr;
    TitleLayer* title = nullptr;
    RecordingAudioBackend* audio = nullptr;
};

TEST_F(Title, TermsComeFirstAndTheLoginWaitsForTheCheckbox)
{
    enterTitle(1);
    struct Item
    {
        int tag;
        bool inMenu;
        float x, y;
    };
    const Item items[] = {
        {1603, true, 1265, 5}, {1602, true, 1112.2f, 5}, {1604, false, 954.4f, 12}, {1601, true, 466.6f, 8}};
    for (const Item& item : items) {
        SCOPED_TRACE(item.tag);
        Node* node = item.inMenu ? menuItem(item.tag) : title->getChildByTag(item.tag);
        ASSERT_NE(node, nullptr);
        EXPECT_FLOAT_EQ(node->getPositionX(), item.x);
        EXPECT_FLOAT_EQ(node->getPositionY(), item.y);
        EXPECT_EQ(node->getAnchorPoint(), Vec2(1, 0));
        EXPECT_FLOAT_EQ(node->getScale(), 1.3f);
    }
    stepSeconds(1);
    EXPECT_EQ(server.requestCount(kLogin), 0u);
    EXPECT_EQ(menuItem(TitleLayer::kStartTag), nullptr);

    // The two pages open in the host's web view.
    testhost::takeCalls();
    title->MenuCallback(menuItem(1602));
    title->MenuCallback(menuItem(1603));
    EXPECT_EQ(testhost::takeCalls(), (Calls{"OpenWebView|file:///android_asset/script/personal.html",
                                            "OpenWebView|file:///android_asset/script/gamesvcterm.html"}));

    server.script(kLogin, {200, kAccepted, 100});
    Node* checkbox = menuItem(1601);
    tap(checkbox->getPositionX() - 50, checkbox->getPositionY() + 20);
    EXPECT_TRUE(user->m_bTermsAgreed);
    EXPECT_EQ(server.requestCount(kLogin) + !user->m_bLoginDone, 1u); // sent, or on its way
    for (int tag : {1603, 1602, 1601})
        EXPECT_FALSE(menuItem(tag)->isVisible()) << tag;
    EXPECT_FALSE(title->getChildByTag(1604)->isVisible());
    ASSERT_TRUE(loginReplied());
    ASSERT_TRUE(stepUntil([&] { return startVisible(); }));
    EXPECT_EQ(server.requestCount(kLogin), 1u);

    // The accepted terms are in the save file: the next visit logs in at once.
    UserData reloaded;
    EXPECT_TRUE(reloaded.m_bTermsAgreed);
}

TEST_F(Title, WithoutTheMojiseAnswerTheLoginStartsAfterFiveSeconds)
{
    server.script(kLogin, {200, kAccepted, 300});
    enterTitle(0);
    stepSeconds(0.5f);
    // No login of this visit has finished: the start button is not there to be tapped.
    EXPECT_FALSE(startVisible());
    tap(640, 80);
    stepFrame();
    EXPECT_STREQ(rootType(), "TitleLayer");
    stepSeconds(4.3f);
    EXPECT_EQ(server.requestCount(kLogin), 0u);
    stepSeconds(0.4f);
    EXPECT_FALSE(user->m_bLoginDone);
    EXPECT_FALSE(startVisible()); // hidden while the login runs
    ASSERT_TRUE(loginReplied());
    stepFrame();
    EXPECT_TRUE(startVisible());
    EXPECT_EQ(server.requestCount(kLogin), 1u);
    EXPECT_EQ(server.requests()[0].body.find("&mojise=1"), std::string::npos);

    // A login started elsewhere hides the button again until it ends.
    user->RequestDownloadSave();
    stepFrame();
    EXPECT_FALSE(startVisible());
    ASSERT_TRUE(loginReplied());
    stepFrame();
    EXPECT_TRUE(startVisible());
}

TEST_F(Title, TheMojiseAnswerStartsTheLoginAtOnce)
{
    server.script(kLogin, {200, kAccepted});
    enterTitle(0);
    stepSeconds(1);
    EXPECT_EQ(server.requestCount(kLogin), 0u);
    testhost::fire("onMojiseCheckEnded", 0, 0, 0, nullptr, nullptr, true);
    stepFrame();
    EXPECT_FALSE(user->m_bLoginDone);
    ASSERT_TRUE(loginReplied());
    EXPECT_EQ(server.requestCount(kLogin), 1u);
    EXPECT_NE(server.requests()[0].body.find("&mojise=1"), std::string::npos); // the offer is inactive
}

TEST_F(Title, ARequiredUpdateShowsTheUpdateBoxAndNeverTheStartButton)
{
    struct Case
    {
        int clientType;
        LanguageType language;
        const char* text;
        const char* storePage;
    };
    const Case cases[] = {{21, LanguageType::English, kUpdateEnglish, "OpenWebBrowser|store:naver"},
                          {22, LanguageType::Korean, kUpdateKorean, "OpenWebBrowser|store:tstore"},
                          {10, LanguageType::English, kUpdateEnglish, "OpenWebBrowser|store:paid"},
                          {5, LanguageType::English, kUpdateEnglish, "OpenWebBrowser|store:free"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientType);
        DeviceLanguage device(c.language);
        user->m_bTermsAgreed = true;
        server.script(kLogin, {200, R"({"result":910})"});
        enterTitle(c.clientType);
        ASSERT_TRUE(stepUntil([&] { return dialog() != nullptr; }));
        EXPECT_EQ(dialogText(), c.text);
        EXPECT_EQ(dialog()->getPosition(), Vec2(640, 360));
        EXPECT_EQ(dialog()->getLocalZOrder(), 20);
        stepSeconds(1);
        EXPECT_FALSE(startVisible());
        testhost::takeCalls();
        tap(640, 360 - 107); // OK
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_TRUE(contains(testhost::takeCalls(), c.storePage));
        stepSeconds(0.5f);
        EXPECT_FALSE(startVisible());
        EXPECT_EQ(running()->getChildByTag(BaseLayer::kRootLayerTag), title); // the title screen stays
    }
}

TEST_F(Title, AFailedLoginShowsTheExitBoxWhoseOkEndsTheGame)
{
    struct Case
    {
        LanguageType language;
        const char* text;
    };
    for (const Case& c :
         {Case{LanguageType::English, kLoginFailedEnglish}, Case{LanguageType::Korean, kLoginFailedKorean}}) {
        DeviceLanguage device(c.language);
        server.script(kLogin, {500, "busy"});
        enterTitle(5);
        ASSERT_TRUE(stepUntil([&] { return dialog() != nullptr; }));
        EXPECT_EQ(dialogText(), c.text);
        stepSeconds(0.5f);
        EXPECT_FALSE(startVisible());
        testhost::takeCalls();
        tap(640, 360 - 107);
        EXPECT_EQ(running(), nullptr); // the director has ended
        EXPECT_TRUE(contains(testhost::takeCalls(), "Terminate"));
    }
}

// A game opened from an invitation goes to the main screen without the start
// button, but only once the login is through: the room needs the player the
// login brings (name, multiplayer id).
TEST_F(Title, AnInvitationGoesToTheMainScreenAfterTheLoginWithoutTheStartButton)
{
    testhost::setInt("GooglePlay_isExistInvitation", 1);
    Native::m_bIsLoadedAds = true;
    server.script(kLogin, {200, kAccepted, 600});
    enterTitle(5);
    stepSeconds(0.4f);
    EXPECT_STREQ(rootType(), "TitleLayer") << "no scene change before the login answered";
    ASSERT_TRUE(stepUntil([&] { return server.requestCount(kLogin) == 1; }));
    EXPECT_STREQ(rootType(), "TitleLayer");
    bool startShown = false;
    ASSERT_TRUE(stepUntil([&] {
        startShown = startShown || (title && rootType() == std::string("TitleLayer") && startVisible());
        return dynamic_cast<LoadingScene*>(running()) != nullptr;
    }));
    EXPECT_FALSE(startShown);
    EXPECT_FALSE(user->m_bLoginFailed);
    stepFrame();
    EXPECT_STREQ(rootType(), "HeroLayer");
    stepSeconds(0.5f);
    const Calls calls = testhost::takeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ShowAdsFull"), 1);
}

TEST_F(Title, TheStartButtonLeadsThroughTheLoadingSceneAndShowsAnAd)
{
    Native::m_bIsLoadedAds = true;
    server.script(kLogin, {200, kAccepted});
    enterTitle(5);
    ASSERT_TRUE(stepUntil([&] { return startVisible(); }));
    EXPECT_EQ(menuItem(TitleLayer::kStartTag)->getPosition(), Vec2(640, 80));
    testhost::takeCalls();
    tap(640, 80);
    EXPECT_TRUE(contains(testhost::takeCalls(), "ShowAdsFull"));
    stepFrame();
    LoadingScene* loading = dynamic_cast<LoadingScene*>(running());
    ASSERT_NE(loading, nullptr);
    ASSERT_EQ(loading->getChildrenCount(), 1u);
    EXPECT_EQ(loading->getChildren()[0]->getPosition(), Vec2(640, 360));
    // Leaving the title screen dropped its two cached pictures.
    EXPECT_EQ(TextureCache::getInstance().getTextureForKey("Images/Text/press_any_touch.png"), nullptr);
    EXPECT_EQ(TextureCache::getInstance().getTextureForKey("Images/Text/loading.png"), nullptr);
    stepFrame();
    EXPECT_STREQ(rootType(), "HeroLayer");
}

TEST_F(Title, LayoutByLanguageAndStoreBuild)
{
    struct Case
    {
        int clientType;
        LanguageType language;
        const char* background;
        float scale;
        const char* badge; // none: no badge
        bool promotion;
    };
    const Case cases[] = {
        {1, LanguageType::Korean, "Images/Back/title_back.png", 1.25f, "Images/Text/grb_all.png", false},
        {99, LanguageType::Korean, "Images/Back/title_back.png", 1.25f, "Images/Text/grb_all.png", true},
        {2, LanguageType::Korean, "Images/Back/title_back.png", 1.25f, "Images/Text/grb_15.png", false},
        {5, LanguageType::Korean, "Images/Back/title_back.png", 1.25f, nullptr, true},
        {1, LanguageType::English, "Images/Back/title_en_back.png", 720.0f / 700, nullptr, false},
        {0, LanguageType::English, "Images/Back/title_en_back.png", 720.0f / 700, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "client " << c.clientType << " language " << static_cast<int>(c.language));
        DeviceLanguage device(c.language);
        user->m_bTermsAgreed = true;
        server.script(kLogin, {200, kAccepted});
        audio->clear();
        enterTitle(c.clientType);
        stepSeconds(0.4f);
        std::vector<Sprite*> sprites;
        for (Node* child : title->getChildren())
            if (auto* sprite = dynamic_cast<Sprite*>(child))
                sprites.push_back(sprite);
        ASSERT_GE(sprites.size(), 1u);
        EXPECT_EQ(sprites[0]->getSourceName(), c.background);
        EXPECT_EQ(sprites[0]->getLocalZOrder(), -1);
        EXPECT_EQ(sprites[0]->getPosition(), Vec2(640, 360));
        EXPECT_FLOAT_EQ(sprites[0]->getScale(), c.scale);
        if (c.badge) {
            ASSERT_EQ(sprites.size(), 2u);
            EXPECT_EQ(sprites[1]->getSourceName(), c.badge);
            EXPECT_EQ(sprites[1]->getAnchorPoint(), Vec2(1, 1));
            EXPECT_EQ(sprites[1]->getPosition(), Vec2(1278, 718));
        } else {
            EXPECT_EQ(sprites.size(), 1u);
        }
        Node* promotion = menuItem(TitleLayer::kPromotionTag);
        EXPECT_EQ(promotion != nullptr, c.promotion);
        if (promotion) {
            EXPECT_EQ(promotion->getPosition(), Vec2(1230, 30));
            EXPECT_EQ(promotion->getAnchorPoint(), Vec2(1, 0));
            EXPECT_FLOAT_EQ(promotion->getScale(), 0.55f);
        }
        EXPECT_TRUE(contains(audio->calls(), "playMusic Sound/main_title.mp3 loop"));
        EXPECT_NE(TextureCache::getInstance().getTextureForKey("Images/Text/press_any_touch.png"), nullptr);
        ASSERT_TRUE(loginReplied());
    }
}

TEST_F(Title, PromotionButtonBackKeyAndTouches)
{
    server.script(kLogin, {200, kAccepted});
    enterTitle(5);
    ASSERT_TRUE(stepUntil([&] { return startVisible(); }));
    testhost::takeCalls();
    title->MenuCallback(menuItem(TitleLayer::kPromotionTag));
    EXPECT_EQ(testhost::takeCalls(), Calls{"OpenWebBrowser|store:promotion"});
    Director::getInstance()->handleBackKey();
    const Calls calls = testhost::takeCalls();
    EXPECT_TRUE(contains(calls, "ExitGameWithAds"));
    EXPECT_TRUE(logged("keyBackClicked1"));
    EXPECT_TRUE(logged("keyBackClicked2"));
    EXPECT_EQ(title->getTouchPriority(), 0);
    EXPECT_TRUE(title->isSwallowsTouches());
}

TEST_F(Title, TheIntroHandsOverToTheTitleAfterItsFades)
{
    for (bool withPicture : {true, false}) {
        SCOPED_TRACE(withPicture ? "with its picture" : "without its picture");
        if (!withPicture)
            FileUtils::getInstance().setSearchPaths({(writable() / "no-art").string()});
        user->m_bTermsAgreed = true;
        server.script(kLogin, {200, kAccepted});
        Scene* scene = Scene::create();
        IntroLayer* intro = IntroLayer::create();
        scene->addChild(intro);
        Director::getInstance()->runWithScene(scene);
        testhost::takeCalls();
        stepFrame();
        const Calls calls = testhost::takeCalls();
        EXPECT_TRUE(contains(calls, "Mojise_checkActivation"));
        EXPECT_TRUE(contains(calls, "LoadAdsFull"));
        Node* picture = intro->getChildByTag(IntroLayer::kPictureTag);
        EXPECT_EQ(picture != nullptr, withPicture);
        if (picture) {
            EXPECT_EQ(picture->getPosition(), Vec2(640, 360));
            EXPECT_LT(picture->getOpacity(), 10);
        }
        stepSeconds(1.5f);
        EXPECT_EQ(running(), scene);
        stepSeconds(0.2f);
        EXPECT_STREQ(rootType(), "TitleLayer");
        title = static_cast<TitleLayer*>(running()->getChildByTag(BaseLayer::kRootLayerTag));
        ASSERT_TRUE(loginReplied());
    }
}

TEST_F(Title, TheLoadingSceneBuildsItsTargetOnItsFirstFrame)
{
    struct Case
    {
        int target;
        const char* root; // "": the loading scene stays
    };
    for (const Case& c : {Case{1000, "TitleLayer"}, Case{1001, "HeroLayer"}, Case{5, ""}}) {
        SCOPED_TRACE(c.target);
        user->m_bTermsAgreed = true;
        server.script(kLogin, {200, kAccepted});
        LoadingScene* loading = LoadingScene::sceneWithTargetScene(c.target);
        Director::getInstance()->runWithScene(loading);
        stepFrame();
        stepFrame();
        if (*c.root) {
            EXPECT_STREQ(rootType(), c.root);
        } else {
            EXPECT_EQ(running(), loading);
        }
        stepSeconds(0.5f);
        EXPECT_TRUE(stepUntil([&] { return user->m_bLoginDone; }));
    }
}

TEST_F(Title, TheGameStartsWithTheIntro)
{
    auto* application = new GameApp;
    RefPtr<GLView> view(GLView::create(1280, 720));
    GameApp::setEngineView(view.get());
    application->applicationDidFinishLaunching();
    stepFrame();
    ASSERT_NE(running(), nullptr);
    ASSERT_EQ(running()->getChildrenCount(), 1u);
    EXPECT_STREQ(running()->getChildren()[0]->typeName(), "IntroLayer");
    GameApp::setEngineView(nullptr);
    delete application;
}

// The title screen drawn into a real headless frame with the generated art:
// the start button is up, and the Korean login-failed box draws its text.
// Written to the build tree for people to look at.
class TitleFrame : public Title
{
protected:
    void SetUp() override
    {
        Title::SetUp();
        if (std::string why =
                startDrawing({"Images/Back/title_back.png", "Images/Text/title_gamestart_normal.png",
                              "Images/message_dialog.plist", "Fonts/Daum_SemiBold.ttf"});
            !why.empty())
            GTEST_SKIP() << why;
    }

    std::vector<uint8_t> frame(const char* name)
    {
        std::vector<uint8_t> pixels = readFrame();
        writeScreenshot(pixels, name);
        return pixels;
    }

    // How many pixels of the design rectangle differ between two frames.
    static int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Rect area)
    {
        int count = 0;
        for (int y = static_cast<int>(area.getMinY()); y < area.getMaxY(); ++y)
            for (int x = static_cast<int>(area.getMinX()); x < area.getMaxX(); ++x) {
                const size_t at = (static_cast<size_t>(719 - y) * 1280 + x) * 4;
                count += !std::equal(a.begin() + at, a.begin() + at + 3, b.begin() + at);
            }
        return count;
    }
};

TEST_F(TitleFrame, StartButtonAndKoreanTextAreDrawn)
{
    DeviceLanguage korean(LanguageType::Korean);
    user->m_bTermsAgreed = true;
    server.script(kLogin, {200, kAccepted});
    enterTitle(1);
    ASSERT_TRUE(stepUntil([&] { return startVisible(); }));
    menuItem(TitleLayer::kStartTag)->setVisible(false);
    Director::getInstance()->drawScene();
    const std::vector<uint8_t> hidden = frame("title_start_hidden.png");
    menuItem(TitleLayer::kStartTag)->setVisible(true);
    Director::getInstance()->drawScene();
    const std::vector<uint8_t> shown = frame("title_start.png");
    EXPECT_GT(differing(hidden, shown, Rect(590, 60, 100, 40)), 0) << "the start button is not drawn";

    title->ExitDialogBox(kLoginFailedKorean);
    stepFrame();
    Director::getInstance()->drawScene();
    const std::vector<uint8_t> boxed = frame("title_login_failed_ko.png");
    EXPECT_GT(differing(shown, boxed, Rect(460, 340, 360, 80)), 0) << "the Korean text is not drawn";
}

} // namespace
