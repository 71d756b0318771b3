// Text rasterised with SDL2_ttf into textures (no GL needed).
#include <gtest/gtest.h>

#include <SDL2/SDL_ttf.h>

#include "RenderTestSupport.h"
#include "engine/render/TextRaster.h"

using namespace engine;
using rendertest::pixelAt;

namespace {

const char* const kKoreanFont = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

struct Ink
{
    int left = -1, right = -1, top = -1, bottom = -1; // bounds of pixels with any alpha
    int count = 0;
};

Ink inkOf(const Texture2D& texture)
{
    Ink ink;
    int width = texture.getPixelsWide();
    for (int y = 0; y < texture.getPixelsHigh(); ++y) {
        for (int x = 0; x < width; ++x) {
            if (pixelAt(texture.pixels(), width, x, y).a == 0)
                continue;
            ink.left = ink.count ? std::min(ink.left, x) : x;
            ink.right = std::max(ink.right, x);
            ink.top = ink.count ? std::min(ink.top, y) : y;
            ink.bottom = std::max(ink.bottom, y);
            ++ink.count;
        }
    }
    return ink;
}

int countColor(const Texture2D& texture, Color4B color)
{
    int count = 0;
    for (int y = 0; y < texture.getPixelsHigh(); ++y)
        for (int x = 0; x < texture.getPixelsWide(); ++x)
            count += pixelAt(texture.pixels(), texture.getPixelsWide(), x, y) == color ? 1 : 0;
    return count;
}

class TextRasterTest : public ::testing::Test
{
protected:
    void TearDown() override { AutoreleasePool::instance().drain(); }
};

TEST_F(TextRasterTest, KoreanWrappedOutlinedTextFitsItsBox)
{
    TextStyle style;
    style.fontFile = kKoreanFont;
    style.fontSize = 24;
    style.dimensions = Size(200, 0);
    style.color = Color3B::YELLOW;
    style.outline = true;
    style.outlineColor = Color3B::BLUE;
    style.outlineWidth = 2;
    // The second half has no spaces: it must still wrap inside the box, between characters.
    Texture2D* text = rasterizeText("강화에 성공했습니다! 장비의공격력이크게올랐습니다", style);
    ASSERT_NE(text, nullptr);

    TextStyle oneLine = style;
    oneLine.dimensions = Size::ZERO;
    Texture2D* single = rasterizeText("강", oneLine);
    ASSERT_NE(single, nullptr);
    int lineHeight = single->getPixelsHigh();

    EXPECT_EQ(text->getPixelsWide(), 200); // a wrapping box sets the width
    EXPECT_GE(text->getPixelsHigh(), 2 * lineHeight);
    EXPECT_LE(text->getPixelsHigh(), 5 * lineHeight);
    Ink ink = inkOf(*text);
    ASSERT_GT(ink.count, 0);
    EXPECT_GE(ink.left, 0);
    EXPECT_LT(ink.right, 200);
    EXPECT_GT(ink.bottom - ink.top, lineHeight) << "the text did not wrap onto a second line";
    EXPECT_GT(countColor(*text, {255, 255, 0, 255}), 50) << "no glyph fill";
    EXPECT_GT(countColor(*text, {0, 0, 255, 255}), 50) << "no outline";
}

TEST_F(TextRasterTest, AlignmentPlacesTheLineInsideTheBox)
{
    struct Case
    {
        TextHAlignment h;
        TextVAlignment v;
        const char* name;
    };
    const Case cases[] = {
        {TextHAlignment::Left, TextVAlignment::Top, "left top"},
        {TextHAlignment::Center, TextVAlignment::Center, "centre centre"},
        {TextHAlignment::Right, TextVAlignment::Bottom, "right bottom"},
    };
    constexpr int kBox = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextStyle style;
        style.fontFile = kKoreanFont;
        style.fontSize = 20;
        style.dimensions = Size(kBox, kBox);
        style.hAlign = c.h;
        style.vAlign = c.v;
        Texture2D* text = rasterizeText("HELLO", style);
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(text->getContentSize(), Size(kBox, kBox));
        Ink ink = inkOf(*text);
        ASSERT_GT(ink.count, 0);
        int leftGap = ink.left, rightGap = kBox - 1 - ink.right;
        int topGap = ink.top, bottomGap = kBox - 1 - ink.bottom;
        switch (c.h) {
        case TextHAlignment::Left:
            EXPECT_LT(leftGap, 10);
            break;
        case TextHAlignment::Center:
            EXPECT_NEAR(leftGap, rightGap, 4);
            break;
        case TextHAlignment::Right:
            EXPECT_LT(rightGap, 10);
            break;
        }
        switch (c.v) {
        case TextVAlignment::Top:
            EXPECT_LT(topGap, 15);
            break;
        case TextVAlignment::Center:
            EXPECT_NEAR(topGap, bottomGap, 12);
            break;
        case TextVAlignment::Bottom:
            EXPECT_LT(bottomGap, 15);
            break;
        }
    }
}

TEST_F(TextRasterTest, NewlinesAndEmptyTextSizeByLines)
{
    TextStyle style;
    style.fontFile = kKoreanFont;
    style.fontSize = 20;
    Texture2D* one = rasterizeText("골드", style);
    Texture2D* three = rasterizeText("골드\n\n다이아몬드", style);
    Texture2D* empty = rasterizeText("", style);
    ASSERT_TRUE(one && three && empty);
    EXPECT_GT(three->getPixelsWide(), one->getPixelsWide()); // the widest line sets the width
    EXPECT_GE(three->getPixelsHigh(), 3 * one->getPixelsHigh() - 4);
    EXPECT_EQ(empty->getPixelsWide(), 0);
    EXPECT_EQ(empty->getPixelsHigh(), one->getPixelsHigh());
}

// A width limit: text that fits is drawn as it is; a longer line is drawn smaller until it
// fits, or cut after its last whole character that fits and ended with an ellipsis.
TEST_F(TextRasterTest, WidthLimitShrinksOrCutsOnlyWhatIsTooWide)
{
    auto pixelsOf = [](const std::string& text, float size, float limit, TextOverflow overflow,
                       int outline = 0) {
        TextStyle style;
        style.fontFile = kKoreanFont;
        style.fontSize = size;
        style.maxWidth = limit;
        style.overflow = overflow;
        style.outline = outline > 0;
        style.outlineWidth = outline;
        Texture2D* texture = rasterizeText(text, style);
        EXPECT_NE(texture, nullptr) << text;
        return texture;
    };
    struct Case
    {
        const char* text;
        float limit;
        TextOverflow overflow;
        int outline;
        const char* drawnAs; // the same pixels as this text without a limit
        float drawnSize;     // at this size (0: below the label's own, whichever fits)
        const char* longer;  // one more character, which would not fit
    } cases[] = {
        {"Goblin Cave", 300, TextOverflow::Shrink, 0, "Goblin Cave", 26, nullptr},
        {"Goblin Cave", 300, TextOverflow::Ellipsis, 0, "Goblin Cave", 26, nullptr},
        {"Whispering Woods (Unknown)", 200, TextOverflow::Shrink, 0, "Whispering Woods (Unknown)", 0,
         nullptr},
        {"Whispering Woods (Unknown)", 200, TextOverflow::Shrink, 2, "Whispering Woods (Unknown)", 0,
         nullptr},
        {"Whispering Woods (Unknown)", 200, TextOverflow::Ellipsis, 0, "Whispering W\u2026", 26,
         "Whispering Wo\u2026"},
        {"겨울 이벤트 선물입니다", 150, TextOverflow::Ellipsis, 0, "겨울 이벤\u2026", 26,
         "겨울 이벤트\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + std::string(" within ") + std::to_string(c.limit));
        Texture2D* limited = pixelsOf(c.text, 26, c.limit, c.overflow, c.outline);
        ASSERT_NE(limited, nullptr);
        EXPECT_LE(limited->getPixelsWide(), c.limit);
        if (c.drawnSize == 0) {
            Texture2D* full = pixelsOf(c.text, 26, 0, c.overflow, c.outline);
            EXPECT_LT(limited->getPixelsHigh(), full->getPixelsHigh()); // a smaller size
            EXPECT_GT(limited->getPixelsWide(), c.limit * 0.85f);       // but not much smaller than needed
            continue;
        }
        Texture2D* expected = pixelsOf(c.drawnAs, c.drawnSize, 0, c.overflow, c.outline);
        EXPECT_EQ(limited->getPixelsWide(), expected->getPixelsWide());
        EXPECT_TRUE(limited->pixels() == expected->pixels());
        if (c.longer) {
            EXPECT_GT(pixelsOf(c.longer, c.drawnSize, 0, c.overflow)->getPixelsWide(), c.limit);
        }
    }
}

// Counters are put together from cached glyphs; they must look exactly as the line
// renderer draws them, in any font, size and colour, the first time and from the cache.
TEST_F(TextRasterTest, CountersFromCachedGlyphsMatchTheLineRenderer)
{
    struct Font
    {
        const char* path;
        int size;
        Color3B color;
    };
    const Font fonts[] = {
        {kKoreanFont, 22, Color3B::WHITE},
        {"/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf", 28, {251, 232, 135}},
        {kKoreanFont, 13, {102, 204, 255}},
    };
    const char* const texts[] = {"0", "7", "1,234,567", "-1,000", "+25%", "12.5", "999 999", "4,294,967,295"};
    ASSERT_TRUE(TTF_WasInit() || TTF_Init() == 0);
    for (const Font& f : fonts) {
        TTF_Font* reference = TTF_OpenFont(f.path, f.size);
        ASSERT_NE(reference, nullptr) << f.path;
        for (int round = 0; round < 2; ++round) {
            for (const char* text : texts) {
                SCOPED_TRACE(std::string(f.path) + " " + std::to_string(f.size) + " '" + text + "'");
                TextStyle style;
                style.fontFile = f.path;
                style.fontSize = static_cast<float>(f.size);
                style.color = f.color;
                Texture2D* drawn = rasterizeText(text, style);
                ASSERT_NE(drawn, nullptr);
                SDL_Surface* rendered =
                    TTF_RenderUTF8_Blended(reference, text, SDL_Color{f.color.r, f.color.g, f.color.b, 255});
                SDL_Surface* expected = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_RGBA32, 0);
                SDL_FreeSurface(rendered);
                ASSERT_NE(expected, nullptr);
                ASSERT_EQ(drawn->getPixelsWide(), expected->w);
                ASSERT_EQ(drawn->getPixelsHigh(), expected->h);
                int differing = 0;
                for (int y = 0; y < expected->h; ++y) {
                    for (int x = 0; x < expected->w; ++x) {
                        const auto* p =
                            static_cast<const uint8_t*>(expected->pixels) + y * expected->pitch + x * 4;
                        Color4B want = p[3] ? Color4B(p[0], p[1], p[2], p[3]) : Color4B(0, 0, 0, 0);
                        differing += pixelAt(drawn->pixels(), drawn->getPixelsWide(), x, y) == want ? 0 : 1;
                    }
                }
                SDL_FreeSurface(expected);
                EXPECT_EQ(differing, 0);
            }
        }
        TTF_CloseFont(reference);
    }
}

TEST_F(TextRasterTest, MissingFontGivesNullAndOneLogLine)
{
    for (const char* font : {"Fonts/absent.ttf", "/usr/share/fonts/absent.ttf", ""}) {
        SCOPED_TRACE(font);
        TextStyle style;
        style.fontFile = font;
        rendertest::LogCapture logs;
        EXPECT_EQ(rasterizeText("text", style), nullptr);
        EXPECT_EQ(logs.lines.size(), 1u);
    }
}

} // namespace
