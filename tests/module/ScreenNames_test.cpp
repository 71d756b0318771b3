// No screen of the game shows an asset's file name, in either language. Each screen is
// drawn headless with the generated art and then looked at twice:
// - its texts: no label on stage reads like the name of a picture, frame, sheet or folder
//   the game loads;
// - its pixels: the same screen is drawn again with the same art painted under other names
//   (a generator that paints every picture as if it were called something else), and every
//   pixel must come out as before: a name written on any picture the screen shows would
//   change the pixels where that picture shows.
// A screen that fails leaves both frames in the build's screenshots folder.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "CutsceneView.h"
#include "Generator.h"
#include "IconSet.h"
#include "Manifest.h"
#include "OutputFolder.h"
#include "Painter.h"
#include "SideScreenTest.h"
#include "TextBoxes.h"
#include "TitleLayer.h"
#include "urlstring.h"

#include "engine/core/GLView.h"

using namespace engine;

namespace {

// The game's art, every picture painted under one name that is none of its own.
class RenamedArt : public assets::Generator
{
public:
    using assets::Generator::Generator;

protected:
    SDL_Surface* paint(const assets::Picture& picture) override
    {
        assets::Picture renamed = picture;
        renamed.name = "Images/Other/a_quite_different_name_kr_normal.png";
        return assets::Generator::paint(renamed);
    }
};

std::string paintingFont(const assets::Font& font)
{
    for (const std::string& source : font.sources)
        if (std::filesystem::is_regular_file(source))
            return source;
    return {};
}

// What an asset's name looks like in a text: a file or frame name without its extension
// that no player would read as a word (it holds an underscore or a digit, and is at least
// five characters long), or any text naming a picture file, sheet or the art's folder.
std::set<std::string> assetNames(const std::string& folder)
{
    std::set<std::string> names;
    auto keep = [&](std::string stem) {
        if (stem.size() >= 5 && stem.find_first_of("_0123456789") != std::string::npos)
            names.insert(stem);
    };
    const std::regex frameKey("<key>([^<]+)\\.png</key>");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() == ".png")
            keep(path.stem().string());
        if (path.extension() != ".plist")
            continue;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string plist = text.str();
        for (std::sregex_iterator at(plist.begin(), plist.end(), frameKey), end; at != end; ++at)
            keep(std::filesystem::path((*at)[1].str()).filename().string());
    }
    return names;
}

std::string lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Screen
{
    const char* name;
    std::function<void(class ScreenNames&)> build;
};

class ScreenNames : public SideScreenTest, public ::testing::WithParamInterface<bool>
{
public:
    static void SetUpTestSuite()
    {
        SideScreenTest::SetUpTestSuite();
        s_renamed = new std::string(std::filesystem::temp_directory_path() /
                                    ("anvilcrest-renamed-art-" + std::to_string(::getpid())));
        std::filesystem::remove_all(*s_renamed);
        try {
            assets::Manifest manifest = assets::Manifest::load(ANVIL_ASSET_MANIFEST);
            assets::IconSet icons = assets::IconSet::load(ANVIL_ICON_SET);
            assets::OutputFolder folder(*s_renamed);
            assets::Painter painter(paintingFont(manifest.font), icons);
            RenamedArt(manifest, folder, painter).run();
        } catch (const std::exception& error) {
            s_whyNot = new std::string(std::string("the renamed art cannot be painted: ") + error.what());
        }
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(*s_renamed);
        delete s_renamed;
        delete s_whyNot;
        s_whyNot = nullptr;
    }

    HeroLayer* mainScreen()
    {
        const char* names[][2] = {{"Bronze Sword", "청동 검"}, {"Iron Spear", "철 창"}};
        for (int kind = 0; kind < 2; ++kind) {
            user->m_Items[kind].name = names[kind][0];
            user->m_Items[kind].namekr = names[kind][1];
            user->m_Items[kind].level = 2;
            user->m_Items[kind].icon = (kind + 1) * 100 + 2;
            user->m_Items[kind].atkAdded = 5;
            user->m_Items[kind].price_enforce = 570;
            user->m_Items[kind].price_enchant = 860;
        }
        for (int kind = 2; kind < 10; ++kind) {
            user->m_Items[kind].level = -1;
            user->m_Items[kind].icon = -1;
        }
        user->m_nCoin = 65824;
        user->m_nABPotion = 3;
        user->m_nRouletteTicket = 4;
        user->m_nCacheBaseAtk = 33;
        HeroLayer* screen = buildScreen();
        screen->MenuCallback(findButton(screen, 1));
        return screen;
    }

    void fight(HeroLayer* screen)
    {
        screen->battle().m_strDungeonName = "Goblin Cave";
        screen->battle().m_strDungeonNameKr = "고블린 동굴";
        screen->battle().m_nDungeonLength = 3;
        screen->battle().m_nDungeonProgress = 1;
        screen->battle().m_nEnemyIcon = 1;
        screen->battle().m_nEnemyMaxHp = 1000;
        screen->battle().m_nEnemyNowHp = 1000;
        screen->battle().m_nEnemyCoin = 600;
        screen->battle().m_strEnemyName = "Goblin";
        screen->battle().m_strEnemyNameKr = "고블린";
        screen->m_bBattleRunning = true;
        screen->battle().doBattlev2(nullptr);
        screen->battle().playEffect_battlev2();
    }

    // A popup of the main screen opened by its button.
    void press(HeroLayer* screen, int tag) { screen->MenuCallback(findButton(screen, tag)); }

    void title() { runWithRoot(TitleLayer::create(), BaseLayer::kRootLayerTag); }
    bool korean() const { return GetParam(); }

protected:
    void SetUp() override
    {
        SideScreenTest::SetUp();
        if (s_whyNot)
            GTEST_SKIP() << *s_whyNot;
        if (std::string why = startDrawing({"Images/hero_manage1.plist"}); !why.empty())
            GTEST_SKIP() << why;
        setLanguage(GetParam());
        // Whatever a screen asks the server is answered the same way in both drawings.
        server.script("/ancrx_service/rankingn.php",
                      {200,
                       R"({"result":100,"ranking":{"myrank_power":1,"myscore_power":43,"power":[)"
                       R"({"rank":1,"name":"Ravenmoor","score":43},{"rank":2,"name":"Alda","score":40}]}})"});
        server.script("/ancrx_service/post_list.php",
                      {200, R"({"PostList":[{"sender":"GM","msg":"Winter gift","msgkr":")" +
                                urlstring::urlEncode("겨울 선물") +
                                R"(","id":1,"item_type":1,"item_count":50000}]})"});
    }

    // The screen drawn with the art in `folder`, after what it asked the server is answered.
    std::vector<uint8_t> draw(const std::string& folder, const Screen& screen, bool checkTexts)
    {
        FileUtils::getInstance().setSearchPaths({folder, ANVIL_DATA_DIR});
        Director* director = Director::getInstance();
        director->reset();
        // Frames go by name, pictures by their path: the other art's frames must go.
        SpriteFrameCache::getInstance().removeSpriteFrames();
        GLView* view = GLView::create(1280, 720);
        view->setDesignResolutionSize(1280, 720);
        director->setOpenGLView(view);
        server.clearRequests();
        srand48(11);
        // Frames run undrawn; the picture is the one frame drawn at the end.
        director->setFrameDrawing(false);
        screen.build(*this);
        stepFrame();
        awaitAnswers();
        for (int frame = 0; frame < 3; ++frame) // animations under way, a popup's entrance done
            stepFrame();
        director->setFrameDrawing(true);
        director->drawScene();
        if (checkTexts)
            expectNoNameInTexts(*director->getRunningScene());
        return readFrame();
    }

    void expectNoNameInTexts(const Node& root)
    {
        static const std::set<std::string> names = assetNames(ANVIL_ASSET_DIR);
        ASSERT_GT(names.size(), 150u);
        for (const textboxes::Text& text : textboxes::textsUnder(root)) {
            const std::string shown = lowered(text.label->getString());
            for (const char* part : {".png", ".plist", "images/"})
                EXPECT_EQ(shown.find(part), std::string::npos) << text.name;
            for (const std::string& name : names)
                EXPECT_EQ(shown.find(lowered(name)), std::string::npos) << text.name << " shows " << name;
        }
    }

    static std::string* s_renamed;
    static std::string* s_whyNot;
};

std::string* ScreenNames::s_renamed = nullptr;
std::string* ScreenNames::s_whyNot = nullptr;

const Screen kScreens[] = {
    {"title", [](ScreenNames& t) { t.title(); }},
    {"main", [](ScreenNames& t) { t.mainScreen(); }},
    {"hammer", [](ScreenNames& t) { t.mainScreen()->forge().playEffect_enforce(); }},
    {"upgrade", [](ScreenNames& t) { t.mainScreen()->forge().playEffect_success2(); }},
    {"battle", [](ScreenNames& t) { t.fight(t.mainScreen()); }},
    {"victory",
     [](ScreenNames& t) {
         HeroLayer* screen = t.mainScreen();
         t.fight(screen);
         screen->battle().QuestDialogBoxBattleCloseAds(
             t.korean() ? "고블린에게 승리 했습니다.\n" : "I removed Goblin.\n", 6);
     }},
    {"shop", [](ScreenNames& t) { t.press(t.mainScreen(), 15); }},
    {"roulette", [](ScreenNames& t) { t.press(t.mainScreen(), 17); }},
    {"rankings", [](ScreenNames& t) { t.press(t.mainScreen(), 18); }},
    {"mailbox", [](ScreenNames& t) { t.press(t.mainScreen(), 22); }},
    {"settings", [](ScreenNames& t) { t.press(t.mainScreen(), 16); }},
    {"multiplayer", [](ScreenNames& t) { t.press(t.mainScreen(), 29); }},
    {"cutscene", [](ScreenNames& t) { t.mainScreen()->dialogs().CutsceneBox(2); }},
    {"error", [](ScreenNames& t) { t.mainScreen()->dialogs().showErrorDialog(1); }},
};

TEST_P(ScreenNames, NoScreenShowsAnAssetName)
{
    const char* language = GetParam() ? "ko" : "en";
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(std::string(screen.name) + " (" + language + ")");
        const std::vector<uint8_t> own = draw(ANVIL_ASSET_DIR, screen, true);
        const std::vector<uint8_t> renamed = draw(*s_renamed, screen, false);
        ASSERT_EQ(own.size(), renamed.size());
        // Pixels that differ by more than the rounding of one draw (none are expected).
        int differing = 0, left = 1280, right = -1, top = 720, bottom = -1;
        for (size_t at = 0; at < own.size(); at += 4) {
            bool same = true;
            for (int channel = 0; channel < 4; ++channel)
                same = same && std::abs(own[at + channel] - renamed[at + channel]) <= 2;
            if (same)
                continue;
            const int x = static_cast<int>(at / 4 % 1280), y = static_cast<int>(at / 4 / 1280);
            ++differing;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
            bottom = std::max(bottom, y);
        }
        EXPECT_EQ(differing, 0) << "the frame changes with the pictures' names at x " << left << ".." << right
                                << ", y " << top << ".." << bottom << " (from the top)";
        if (differing) {
            const std::string stem = std::string("names-") + screen.name + "-" + language;
            writeScreenshot(own, stem + ".png");
            writeScreenshot(renamed, stem + "-renamed.png");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenNames, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Korean" : "English"); });

} // namespace
