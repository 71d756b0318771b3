// The game's own manifest: it parses, and one run writes every file it declares, at its size.
#include <gtest/gtest.h>

#include "AssetTestSupport.h"
#include "IconSet.h"
#include "Manifest.h"
#include "Painter.h"

#include "engine/base/Ref.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"
#include <cstring>

using namespace assettest;

namespace {

class RealManifestTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_out = new TempDir;
        s_scratch = new TempDir;
        s_run = runGenerator(ANVIL_ASSET_MANIFEST, s_out->path, s_scratch->path);
    }
    static void TearDownTestSuite()
    {
        delete s_out;
        delete s_scratch;
    }
    void TearDown() override
    {
        engine::SpriteFrameCache::getInstance().removeSpriteFrames();
        engine::TextureCache::getInstance().removeAllTextures();
        engine::AutoreleasePool::instance().drain();
    }

    static TempDir* s_out;
    static TempDir* s_scratch;
    static GeneratorRun s_run;
};

TempDir* RealManifestTest::s_out = nullptr;
TempDir* RealManifestTest::s_scratch = nullptr;
GeneratorRun RealManifestTest::s_run;

TEST_F(RealManifestTest, EveryDeclaredFileIsWrittenAtItsSize)
{
    ASSERT_EQ(s_run.exitCode, 0) << s_run.errors;
    assets::Manifest manifest = assets::Manifest::load(ANVIL_ASSET_MANIFEST);
    for (const std::string& path : manifest.outputPaths())
        EXPECT_TRUE(std::filesystem::is_regular_file(s_out->file(path))) << path;
    for (const assets::Picture& image : manifest.images) {
        SurfacePtr surface = loadRgba(s_out->file(image.name));
        ASSERT_NE(surface, nullptr) << image.name;
        EXPECT_EQ(surface->w, image.width) << image.name;
        EXPECT_EQ(surface->h, image.height) << image.name;
    }
    engine::FileUtils::getInstance().setSearchPaths({s_out->path});
    for (const assets::Atlas& atlas : manifest.atlases) {
        ASSERT_TRUE(engine::SpriteFrameCache::getInstance().addSpriteFramesWithFile(atlas.plist))
            << atlas.plist;
        for (const assets::Picture& frame : atlas.frames) {
            engine::SpriteFrame* loaded =
                engine::SpriteFrameCache::getInstance().getSpriteFrameByName(frame.name);
            ASSERT_NE(loaded, nullptr) << frame.name;
            EXPECT_EQ(loaded->getRect().size, engine::Size(frame.width, frame.height)) << frame.name;
        }
    }
}

// Names the screens use, written here independently of the manifest so that a renamed or
// dropped entry shows up.
TEST_F(RealManifestTest, ScreensFindTheirPictures)
{
    ASSERT_EQ(s_run.exitCode, 0) << s_run.errors;
    struct File
    {
        const char* path;
        int width, height;
    };
    const File files[] = {
        {"Images/icon_loading.png", 64, 64},
        {"Images/Back/title_back.png", 1280, 720},
        {"Images/Back/title_en_back.png", 1280, 720},
        {"Images/Text/title_gamestart_normal.png", 360, 90},
        {"Images/Text/terms_checked.png", 40, 36},
        {"Images/Back/hero_back.png", 1280, 720},
        {"Images/Back/popup_back.png", 420, 480},
        {"Images/npc/1.png", 200, 280},
        {"Images/npc/7.png", 200, 280},
        {"Images/mob/5.png", 260, 260},
        {"Images/items/equip101.png", 64, 64},
        {"Images/items/equip1015.png", 64, 64},
        {"Images/effect/enf_1.png", 300, 300},
        {"Images/effect/enf_14.png", 300, 300},
        {"Images/effect/success2_2.png", 400, 400},
        {"Images/effect/battle_5.png", 200, 200},
        {"Images/Text/encoinnum.png", 360, 52}, // ten 36 x 52 digits from '0'
        {"Images/Text/failure2_kr.png", 480, 120},
        {"Images/fieldbg/fieldbar.png", 1280, 110}, // spans the window: its label sits at half its width
        {"Images/attr_table_en.png", 240, 40},
        {"Images/Text/mp_lose.png", 400, 120},
        {"Images/Back/rank_back2.png", 580, 600},
        {"Images/btn_close_selected.png", 64, 64},
        {"Images/Text/bar_input_empty.png", 230, 70},
    };
    for (const File& file : files) {
        SurfacePtr surface = loadRgba(s_out->file(file.path));
        ASSERT_NE(surface, nullptr) << file.path;
        EXPECT_EQ(surface->w, file.width) << file.path;
        EXPECT_EQ(surface->h, file.height) << file.path;
    }
    struct Frame
    {
        const char* plist;
        const char* name;
    };
    const Frame frames[] = {
        {"Images/message_dialog.plist", "message_dialog/btn_ok_kr_normal.png"},
        {"Images/message_dialog.plist", "message_dialog/dialog_back.png"},
        {"Images/quest_dialog.plist", "quest_dialog/btn_quest_next_selected.png"},
        {"Images/hero_manage1.plist", "box_coin.png"},
        {"Images/hero_manage2.plist", "btn_enforce_kr_normal.png"},
        {"Images/hero_manage3.plist", "hero_facebox.png"},
        {"Images/hero_manage3.plist", "list_cell.png"},
        {"Images/hero_manage3.plist", "btn_gpmp_invitation_normal.png"},
        {"Images/hero_manage3.plist", "icon_postcoin2.png"},
        {"Images/coinshop.plist", "CoinShop/btn_buy_selected.png"},
        {"Images/roulette.plist", "roulette_board.png"},
        {"Images/roulette.plist", "btn_r30buy_normal.png"},
        {"Images/ranking.plist", "rank_tab_en_notice_on.png"},
        {"Images/setting.plist", "Setting/setting_title_push.png"},
    };
    engine::FileUtils::getInstance().setSearchPaths({s_out->path});
    for (const Frame& frame : frames) {
        ASSERT_TRUE(engine::SpriteFrameCache::getInstance().addSpriteFramesWithFile(frame.plist))
            << frame.plist;
        EXPECT_NE(engine::SpriteFrameCache::getInstance().getSpriteFrameByName(frame.name), nullptr)
            << frame.name;
    }
    for (const char* path : {"Fonts/Daum_SemiBold.ttf", "Sound/Effects/button_click.wav",
                             "Sound/main_title.mp3", "script/personal.html", "script/gamesvcterm.html"})
        EXPECT_GT(std::filesystem::file_size(s_out->file(path)), 0u) << path;
}

// No picture the game loads, in either language, carries its own file name: each is drawn
// the same whatever it is called (a name written on it would change its pixels), and the
// pictures that say something say what their label says, nothing else.
TEST_F(RealManifestTest, NoPictureCarriesItsName)
{
    assets::Manifest manifest = assets::Manifest::load(ANVIL_ASSET_MANIFEST);
    assets::IconSet icons = assets::IconSet::load(ANVIL_ICON_SET);
    assets::Painter painter(manifest.font.sources.back(), icons);
    std::vector<assets::Picture> pictures;
    for (const assets::Atlas& atlas : manifest.atlases)
        pictures.insert(pictures.end(), atlas.frames.begin(), atlas.frames.end());
    for (const assets::Picture& image : manifest.images)
        if (image.name.find("/items/") == std::string::npos || image.name.ends_with("01.png"))
            pictures.push_back(image); // of the equipment, the first level of each kind
    ASSERT_GT(pictures.size(), 150u);
    for (const assets::Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        assets::Picture renamed = picture;
        renamed.name = "Images/Renamed/a_quite_different_name_kr_normal.png";
        SurfacePtr own(painter.paint(picture), &SDL_FreeSurface);
        SurfacePtr other(painter.paint(renamed), &SDL_FreeSurface);
        ASSERT_EQ(own->h, other->h);
        bool same = true;
        for (int y = 0; y < own->h && same; ++y)
            same = std::memcmp(static_cast<const char*>(own->pixels) + y * own->pitch,
                               static_cast<const char*>(other->pixels) + y * other->pitch, own->w * 4) == 0;
        EXPECT_TRUE(same) << "the picture changes with its name";
    }
}

} // namespace
