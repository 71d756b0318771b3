// Pixels read back from a headless GLES2 frame.
#include <gtest/gtest.h>

#include <filesystem>

#include "RenderTestSupport.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/ImageWriter.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureCache.h"

using namespace engine;
using rendertest::pixelAt;

namespace {

constexpr Color4B kClear{0, 0, 0, 255};
constexpr Color4B kRed{255, 0, 0, 255};
constexpr Color4B kGreen{0, 255, 0, 255};
constexpr Color4B kBlue{0, 0, 255, 255};
constexpr Color4B kWhite{255, 255, 255, 255};
constexpr Color4B kYellow{255, 255, 0, 255};
const Vec2 kFullUv[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};

// Corners of an axis-aligned rectangle in the renderer's order.
struct Quad
{
    Vec2 corners[4];
    Quad(float x, float y, float w, float h) : corners{{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}} {}
    // Turned about its centre; degrees, clockwise positive.
    Quad rotated(float degrees) const
    {
        Vec2 centre = (corners[0] + corners[3]) / 2;
        AffineTransform turn = AffineTransform::translation(centre.x, centre.y) *
                               AffineTransform::rotation(degrees) *
                               AffineTransform::translation(-centre.x, -centre.y);
        Quad out = *this;
        for (Vec2& corner : out.corners)
            corner = turn.apply(corner);
        return out;
    }
};

class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        renderer = Renderer::start(64, 64);
        ASSERT_NE(renderer, nullptr) << "no headless GLES2 context";
        renderer->setDesignToFrame({});
    }
    void TearDown() override
    {
        TextureCache::getInstance().removeAllTextures();
        AutoreleasePool::instance().drain();
        Renderer::shutdown();
    }
    std::vector<uint8_t> read()
    {
        int width = 0, height = 0;
        std::vector<uint8_t> pixels = renderer->readPixels(width, height);
        EXPECT_EQ(width, renderer->frameWidth());
        EXPECT_EQ(height, renderer->frameHeight());
        return pixels;
    }
    // The frame pixel under a design point, for the identity design-to-frame transform.
    Color4B at(const std::vector<uint8_t>& pixels, int x, int y) const
    {
        return pixelAt(pixels, renderer->frameWidth(), x, renderer->frameHeight() - 1 - y);
    }

    Renderer* renderer = nullptr;
};

TEST_F(RendererTest, RedQuadOverBlueShowsRedOnlyWhereTheyOverlap)
{
    renderer->beginFrame(kClear);
    renderer->drawColorQuad(Quad(0, 0, 40, 64).corners, kBlue);
    renderer->drawColorQuad(Quad(20, 0, 44, 32).corners, kRed);
    renderer->drawColorQuad(Quad(0, 48, 64, 16).corners, {0, 255, 0, 0}); // opacity 0 draws nothing
    renderer->endFrame();
    std::vector<uint8_t> pixels = read();

    struct Probe
    {
        int x, y;
        Color4B expected;
    };
    const Probe probes[] = {
        {30, 10, kRed},  // overlap: the later quad wins
        {50, 10, kRed},  // red alone
        {10, 10, kBlue}, // blue, left of the red quad
        {30, 50, kBlue}, // blue, above the red quad
        {50, 50, kClear},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(at(pixels, p.x, p.y), p.expected) << "at " << p.x << "," << p.y;
}

TEST_F(RendererTest, TexturedQuadTurned90DegreesShowsQuadrantsTurnedClockwise)
{
    const Color4B image[4] = {kRed, kGreen, kBlue, kWhite}; // top-left, top-right, bottom-left, bottom-right
    Texture2D* texture = Texture2D::createWithPixels(rendertest::quadrantImage(8, 8, image), 8, 8);
    ASSERT_NE(texture, nullptr);

    renderer->beginFrame(kClear);
    renderer->drawTexturedQuad(texture, Quad(16, 16, 32, 32).rotated(90).corners, kFullUv, kWhite);
    // The colour multiplies the texel: a yellow tint keeps red and green, drops blue.
    renderer->drawTexturedQuad(texture, Quad(0, 0, 16, 16).corners, kFullUv, kYellow);
    renderer->endFrame();
    std::vector<uint8_t> pixels = read();

    struct Probe
    {
        const char* where;
        int x, y;
        Color4B expected;
    };
    const Probe probes[] = {
        {"top-left shows the image's bottom-left", 24, 40, kBlue},
        {"top-right shows the image's top-left", 40, 40, kRed},
        {"bottom-right shows the image's top-right", 40, 24, kGreen},
        {"bottom-left shows the image's bottom-right", 24, 24, kWhite},
        {"outside the quad", 56, 56, kClear},
        {"tinted top-left", 4, 12, kRed},
        {"tinted bottom-left", 4, 4, {0, 0, 0, 255}},
        {"tinted bottom-right", 12, 4, kYellow},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(at(pixels, p.x, p.y), p.expected) << p.where;
}

TEST_F(RendererTest, ShowAllTransformLeavesBarsOfTheClearColour)
{
    // 1280×720 into 1024×768: scale 0.8, the design area is 576 high, 96-pixel bars above and below.
    renderer = Renderer::start(1024, 768);
    ASSERT_EQ(renderer->frameWidth(), 1024);
    renderer->setDesignToFrame(AffineTransform::translation(0, 96) * AffineTransform::scaling(0.8f, 0.8f));
    renderer->beginFrame(kBlue);
    renderer->drawColorQuad(Quad(0, 0, 1280, 720).corners, kWhite);
    renderer->drawColorQuad(Quad(0, 700, 20, 20).corners, kRed); // the design's top-left corner
    renderer->endFrame();
    std::vector<uint8_t> pixels = read();

    struct Probe
    {
        int x, row; // row counted from the top of the frame
        Color4B expected;
    };
    const Probe probes[] = {
        {512, 0, kBlue},   {512, 95, kBlue},    {512, 96, kWhite}, {512, 671, kWhite}, {512, 672, kBlue},
        {512, 767, kBlue}, {1023, 400, kWhite}, {4, 100, kRed},    {20, 100, kWhite},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(pixelAt(pixels, 1024, p.x, p.row), p.expected) << "at " << p.x << ", row " << p.row;
}

TEST_F(RendererTest, WindowReadBackGivesTheSameFrameAsArgbWords)
{
    renderer->beginFrame(kClear);
    renderer->drawColorQuad(Quad(0, 32, 32, 32).corners, kRed);            // top-left
    renderer->drawColorQuad(Quad(32, 0, 32, 32).corners, {0, 0, 255, 96}); // bottom-right, half seen
    renderer->endFrame();
    std::vector<uint8_t> rgba = read();

    std::vector<uint32_t> argb(64 * 64);
    ASSERT_TRUE(renderer->readPixelsArgb(argb.data(), argb.size()));
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint8_t* p = &rgba[i * 4];
        uint32_t expected = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        ASSERT_EQ(argb[i], expected) << "pixel " << i % 64 << "," << i / 64;
    }
    EXPECT_EQ(argb[0], 0xFFFF0000u) << "the first word is the frame's top-left pixel";

    // A buffer of another size is refused and left as it was.
    std::vector<uint32_t> small(64 * 63, 7u);
    EXPECT_FALSE(renderer->readPixelsArgb(small.data(), small.size()));
    EXPECT_EQ(small.front(), 7u);
    EXPECT_FALSE(renderer->readPixelsArgb(nullptr, argb.size()));
}

TEST_F(RendererTest, QuadsSharingATextureGoOutInOneDrawCall)
{
    const Color4B image[4] = {kRed, kRed, kRed, kRed};
    Texture2D* a = Texture2D::createWithPixels(rendertest::quadrantImage(2, 2, image), 2, 2);
    Texture2D* b = Texture2D::createWithPixels(rendertest::quadrantImage(2, 2, image), 2, 2);
    renderer->beginFrame(kClear);
    for (int i = 0; i < 50; ++i)
        renderer->drawTexturedQuad(a, Quad(i, 0, 4, 4).corners, kFullUv, kWhite);
    for (int i = 0; i < 10; ++i)
        renderer->drawColorQuad(Quad(i, 10, 4, 4).corners, kBlue);
    renderer->drawTexturedQuad(b, Quad(0, 20, 4, 4).corners, kFullUv, kWhite);
    renderer->drawTexturedQuad(a, Quad(0, 30, 4, 4).corners, kFullUv, kWhite);
    renderer->endFrame();
    EXPECT_EQ(renderer->drawCallsLastFrame(), 4u); // a×50, colour×10, b, a
}

// Untinted quads are drawn by a shader without the colour multiply; a tinted quad in the
// same batch must still get it, whatever the order, and every quad its own colour.
TEST_F(RendererTest, TintedAndUntintedQuadsShareABatchAndEachKeepsItsColour)
{
    const Color4B image[4] = {kRed, kGreen, {0, 0, 255, 128}, kWhite}; // bottom-left half transparent
    // One texel a pixel, so the filtering takes each texel as it is.
    Texture2D* texture = Texture2D::createWithPixels(rendertest::quadrantImage(16, 16, image), 16, 16);
    ASSERT_NE(texture, nullptr);
    struct Case
    {
        const char* what;
        std::vector<Color4B> colors; // one quad each, side by side
    };
    const Case cases[] = {
        {"untinted only", {kWhite, kWhite}},
        {"untinted, then tinted yellow", {kWhite, kYellow}},
        {"tinted yellow, then untinted", {kYellow, kWhite}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renderer->beginFrame(kClear);
        for (size_t i = 0; i < c.colors.size(); ++i)
            renderer->drawTexturedQuad(texture, Quad(static_cast<float>(i) * 16, 0, 16, 16).corners, kFullUv,
                                       c.colors[i]);
        renderer->endFrame();
        EXPECT_EQ(renderer->drawCallsLastFrame(), 1u);
        std::vector<uint8_t> pixels = read();
        for (size_t i = 0; i < c.colors.size(); ++i) {
            int left = static_cast<int>(i) * 16;
            // A yellow tint keeps red and green and drops blue; white leaves the texel as it is.
            bool yellow = c.colors[i] == kYellow;
            EXPECT_EQ(at(pixels, left + 4, 12), kRed) << "quad " << i;
            EXPECT_EQ(at(pixels, left + 12, 12), kGreen) << "quad " << i;
            EXPECT_EQ(at(pixels, left + 12, 4), yellow ? kYellow : kWhite) << "quad " << i;
            // Half-transparent blue over the black clear: half blue, or black once tinted.
            Color4B blended = at(pixels, left + 4, 4);
            EXPECT_EQ(blended.r, 0) << "quad " << i;
            EXPECT_EQ(blended.g, 0) << "quad " << i;
            EXPECT_NEAR(blended.b, yellow ? 0 : 128, 1) << "quad " << i; // 255 × 128/255, rounded either way
        }
    }
}

// A frame of many quads is sent in parts (the software rasteriser starts on the first
// while the rest are sent): the parts must keep the drawing order and lose no quad.
TEST_F(RendererTest, AFrameOfManyQuadsKeepsItsOrderAcrossSubmissions)
{
    constexpr int kQuads = 10000; // more than two batches of 4096
    const Color4B cycle[3] = {kRed, kBlue, kGreen};
    renderer->beginFrame(kClear);
    for (int i = 0; i < kQuads; ++i) {
        // Every quad covers the left strip; quad i alone also covers column 8 + i % 48.
        renderer->drawColorQuad(Quad(0, 0, 8, 64).corners, cycle[i % 3]);
        renderer->drawColorQuad(
            Quad(static_cast<float>(8 + i % 48), static_cast<float>(i / 48 % 64), 1, 1).corners,
            cycle[i % 3]);
    }
    renderer->endFrame();
    EXPECT_EQ(renderer->drawCallsLastFrame(), 5u); // 20,000 quads in batches of 4,096
    std::vector<uint8_t> pixels = read();
    EXPECT_EQ(at(pixels, 4, 32), cycle[(kQuads - 1) % 3]); // the last quad drawn is on top
    // Each single-pixel quad shows the colour of the last quad drawn at its place.
    for (int i = kQuads - 48 * 64; i < kQuads; i += 97) {
        int x = 8 + i % 48, y = i / 48 % 64;
        EXPECT_EQ(at(pixels, x, y), cycle[i % 3]) << "quad " << i;
    }
}

TEST_F(RendererTest, RecreatedContextRedrawsTheSamePixels)
{
    rendertest::TempDir dir;
    const Color4B image[4] = {kRed, kGreen, kBlue, {255, 255, 255, 96}};
    ASSERT_TRUE(writePng(dir.file("quadrants.png"), rendertest::quadrantImage(16, 16, image), 16, 16));
    Texture2D* fromFile = TextureCache::getInstance().addImage(dir.file("quadrants.png"));
    Texture2D* generated = Texture2D::createWithPixels(rendertest::quadrantImage(4, 4, image), 4, 4);
    ASSERT_NE(fromFile, nullptr);
    ASSERT_NE(generated, nullptr);

    auto drawScene = [&] {
        renderer->beginFrame({10, 20, 30, 255});
        renderer->drawColorQuad(Quad(4, 4, 56, 56).corners, {200, 100, 0, 160});
        renderer->drawTexturedQuad(fromFile, Quad(8, 8, 24, 24).rotated(30).corners, kFullUv, kWhite);
        renderer->drawTexturedQuad(generated, Quad(34, 30, 24, 24).corners, kFullUv, kWhite);
        renderer->endFrame();
        return read();
    };
    std::vector<uint8_t> before = drawScene();
    unsigned generationBefore = renderer->contextGeneration();
    // Once uploaded, a file image keeps no copy of its pixels; generated ones have no file to go back to.
    EXPECT_TRUE(fromFile->pixels().empty());
    EXPECT_EQ(generated->pixels().size(), 4u * 4 * 4);

    ASSERT_TRUE(renderer->recreateContext());
    EXPECT_NE(renderer->contextGeneration(), generationBefore);
    std::vector<uint8_t> after = drawScene();

    EXPECT_EQ(at(after, 40, 36), kBlue) << "the generated texture was not re-uploaded";
    EXPECT_TRUE(before == after) << "the frame differs after the context was re-created";
}

TEST_F(RendererTest, AFileGoneBeforeTheContextIsLostDrawsNothingAndSaysSo)
{
    rendertest::TempDir dir;
    const Color4B red[4] = {kRed, kRed, kRed, kRed};
    ASSERT_TRUE(writePng(dir.file("red.png"), rendertest::quadrantImage(8, 8, red), 8, 8));
    Texture2D* texture = TextureCache::getInstance().addImage(dir.file("red.png"));
    ASSERT_NE(texture, nullptr);
    auto drawScene = [&] {
        renderer->beginFrame(kClear);
        renderer->drawTexturedQuad(texture, Quad(0, 0, 32, 32).corners, kFullUv, kWhite);
        renderer->endFrame();
        return read();
    };
    ASSERT_EQ(at(drawScene(), 16, 16), kRed);

    std::filesystem::remove(dir.file("red.png"));
    rendertest::LogCapture logs;
    ASSERT_TRUE(renderer->recreateContext());
    std::vector<uint8_t> after = drawScene();
    after = drawScene(); // a second frame neither retries loudly nor draws garbage

    EXPECT_EQ(at(after, 16, 16), kClear);
    EXPECT_EQ(texture->getContentSize(), Size(8, 8)) << "layout keeps the image's size";
    ASSERT_EQ(logs.lines.size(), 1u);
    EXPECT_NE(logs.lines[0].find("red.png"), std::string::npos) << logs.lines[0];
}

} // namespace
