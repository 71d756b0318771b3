// Pictures of the coin shop over the main screen, drawn headless with the
// generated placeholder art, in both languages, for people to look at.

#include "HeroLayerScreenTest.h"
#include "ShopView.h"

using namespace engine;

namespace {

class ShopPicture : public HeroLayerScreenTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        HeroLayerScreenTest::SetUp();
        if (std::string why = startDrawing({"Images/coinshop.plist", "Images/hero_manage1.plist"});
            !why.empty())
            GTEST_SKIP() << why;
    }
};

TEST_P(ShopPicture, CoinShop)
{
    const bool korean = GetParam();
    setLanguage(korean);
    for (int slot = 0; slot < UserData::kPriceTagCount; ++slot)
        user->ResetPriceData(slot);
    user->m_nCoin = 54321;
    HeroLayer* screen = buildScreen();
    screen->sideMenu().CoinShopCallback(nullptr);
    stepFrame();
    ASSERT_NE(dynamic_cast<ShopView*>(screen->getChildByTag(104)), nullptr);

    std::vector<uint8_t> frame = readFrame();
    // The first pack's buy button (scaled 1.1 about the centre) stands out
    // from its row, and the row from the popup around it.
    EXPECT_NE(pixel(frame, 765, 467), pixel(frame, 560, 440));
    EXPECT_NE(pixel(frame, 560, 440), pixel(frame, 460, 560));
    writeScreenshot(frame, korean ? "shop_ko.png" : "shop_en.png");
}

INSTANTIATE_TEST_SUITE_P(Languages, ShopPicture, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Korean" : "English"); });

} // namespace
