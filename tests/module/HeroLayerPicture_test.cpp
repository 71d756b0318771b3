// Pictures of the main screen, drawn headless with the generated placeholder
// art: one in Korean and one in English, written as PNG files for people to
// look at.

#include <filesystem>

#include "HeroLayerScreenTest.h"

#include "engine/core/GLView.h"
#include "engine/render/ImageWriter.h"
#include "engine/render/Renderer.h"

using namespace engine;

namespace {

class HeroLayerPicture : public HeroLayerScreenTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        HeroLayerScreenTest::SetUp();
        if (std::string why = startDrawing({"Images/hero_manage1.plist"}); !why.empty())
            GTEST_SKIP() << why;
    }
};

TEST_P(HeroLayerPicture, MainScreen)
{
    const bool korean = GetParam();
    setLanguage(korean);
    const char* names[][2] = {{"Longsword", "장검"}, {"Pike", "장창"}, {"Battle Axe", "전투도끼"}};
    for (int kind = 0; kind < 3; ++kind) {
        user->m_Items[kind].name = names[kind][0];
        user->m_Items[kind].namekr = names[kind][1];
        user->m_Items[kind].icon = (kind + 1) * 100 + 1; // the generated pictures are numbered so
        user->m_Items[kind].attribute = kind + 1;
        user->m_Items[kind].atkAdded = 5 * (kind + 1);
        user->m_Items[kind].price_enforce = 1234 * (kind + 1);
        user->m_Items[kind].price_enchant = 800;
    }
    for (int kind = 3; kind < 10; ++kind) {
        user->m_Items[kind].level = -1;
        user->m_Items[kind].icon = -1;
    }
    user->m_nCoin = 1234567;
    user->m_nABPotion = 2;
    user->m_nCacheBaseAtk = 120;
    user->m_nCacheAddedAtk = 15;
    user->m_nCacheAttr = 2;
    HeroLayer* screen = buildScreen();
    screen->MenuCallback(findButton(screen, 3));
    stepFrame();

    std::vector<uint8_t> frame = readFrame();
    // Something was drawn: the upgrade button and the gold counter's box are
    // not the colour of the background beside them.
    EXPECT_NE(pixel(frame, 524, 60), pixel(frame, 600, 5));
    EXPECT_NE(pixel(frame, 120, 680), pixel(frame, 20, 600));

    writeScreenshot(frame, korean ? "herolayer_main_ko.png" : "herolayer_main_en.png");
}

INSTANTIATE_TEST_SUITE_P(Languages, HeroLayerPicture, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Korean" : "English"); });

} // namespace
