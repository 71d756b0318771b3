// Scale9Sprite stretched in a real frame: corners keep their size, edges and centre stretch.
#include <gtest/gtest.h>

#include "SceneRenderFixture.h"
#include "engine/engine.h"
#include "engine/render/ImageWriter.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scale9Sprite.h"

using namespace engine;
using rendertest::pixelAt;

namespace {

constexpr Color4B kCorner{255, 0, 0, 255};
constexpr Color4B kTopEdge{0, 255, 0, 255};
constexpr Color4B kBottomEdge{0, 255, 255, 255};
constexpr Color4B kSideEdge{255, 255, 0, 255};
constexpr Color4B kCentre{0, 0, 255, 255};

// A square panel: corners `border` pixels square, each edge and the centre in its own colour.
std::vector<uint8_t> panelImage(int side, int border)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            bool left = x < border, right = x >= side - border, top = y < border, bottom = y >= side - border;
            Color4B c = (left || right) && (top || bottom) ? kCorner
                        : top                              ? kTopEdge
                        : bottom                           ? kBottomEdge
                        : left || right                    ? kSideEdge
                                                           : kCentre;
            uint8_t* p = rgba.data() + (static_cast<size_t>(y) * side + x) * 4;
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    }
    return rgba;
}

// The same pixels as packed into an atlas turned a quarter clockwise.
std::vector<uint8_t> turnedClockwise(const std::vector<uint8_t>& rgba, int side)
{
    std::vector<uint8_t> out(rgba.size());
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const uint8_t* from = rgba.data() + (static_cast<size_t>(y) * side + x) * 4;
            uint8_t* to = out.data() + (static_cast<size_t>(x) * side + (side - 1 - y)) * 4;
            std::copy(from, from + 4, to);
        }
    }
    return out;
}

using Scale9Render = SceneRenderFixture;

TEST_F(Scale9Render, StretchedPanelKeepsItsCornersAndStretchesEdgesAndCentre)
{
    struct Case
    {
        const char* name;
        int side, border;
        Rect capInsets;
        bool fromRotatedFrame;
    } cases[] = {
        {"image file, middle third by default", 30, 10, Rect::ZERO, false},
        {"image file, explicit insets", 40, 6, Rect(6, 6, 28, 28), false},
        {"atlas frame packed turned", 30, 10, Rect::ZERO, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();
        std::vector<uint8_t> image = panelImage(c.side, c.border);
        Scale9Sprite* panel = nullptr;
        if (c.fromRotatedFrame) {
            Texture2D* sheet = Texture2D::createWithPixels(turnedClockwise(image, c.side), c.side, c.side);
            SpriteFrameCache::getInstance().addSpriteFrame(
                SpriteFrame::create(sheet, Rect(0, 0, c.side, c.side), true), "panel_frame.png");
            panel = Scale9Sprite::createWithSpriteFrameName("panel_frame.png", c.capInsets);
        } else {
            std::string name = "panel" + std::to_string(c.side) + ".png";
            ASSERT_TRUE(writePng(fixtures.file(name), image, c.side, c.side));
            panel = Scale9Sprite::create(name, c.capInsets);
        }
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getOriginalSize(), Size(c.side, c.side));
        panel->setPreferredSize({200, 100});
        panel->setPosition(640, 360);
        scene->addChild(panel);

        std::vector<uint8_t> pixels = drawFrame();

        const float left = 540, right = 740, bottom = 310, top = 410, b = static_cast<float>(c.border);
        // Each corner stays b × b: red up to its inner edge and not beyond. Texels are filtered,
        // so a stretched slice blends into its neighbour over half a stretched texel; the probes
        // that expect a stretched slice's own colour keep 12 units away from its border.
        struct Corner
        {
            float x, y, dx, dy; // the outer corner and the direction into the panel
        } corners[] = {
            {left, top, 1, -1}, {right, top, -1, -1}, {left, bottom, 1, 1}, {right, bottom, -1, 1}};
        for (const Corner& k : corners) {
            SCOPED_TRACE(testing::Message() << "corner at " << k.x << ", " << k.y);
            // Pixel centres: a step of d units inward from the outer corner.
            auto inward = [&](float d) {
                return at(pixels, k.x + k.dx * d - (k.dx < 0), k.y + k.dy * d - (k.dy < 0));
            };
            EXPECT_EQ(inward(1), kCorner);
            EXPECT_EQ(inward(b - 2), kCorner);
            EXPECT_NE(inward(b + 2), kCorner);
            EXPECT_EQ(inward(b + 12), kCentre);
        }
        // Edges keep their thickness and stretch along their length; the centre fills the rest.
        EXPECT_EQ(at(pixels, 640, top - 2), kTopEdge);
        EXPECT_EQ(at(pixels, left + b + 12, top - b + 2), kTopEdge);
        EXPECT_EQ(at(pixels, 640, top - b - 12), kCentre);
        EXPECT_EQ(at(pixels, 640, bottom + 1), kBottomEdge);
        EXPECT_EQ(at(pixels, 640, bottom + b - 2), kBottomEdge);
        EXPECT_EQ(at(pixels, 640, bottom + b + 12), kCentre);
        EXPECT_EQ(at(pixels, left + 1, 360), kSideEdge);
        EXPECT_EQ(at(pixels, right - 2, 360), kSideEdge);
        EXPECT_EQ(at(pixels, right - b - 12, 360), kCentre);
        // Nothing outside the preferred size.
        EXPECT_EQ(at(pixels, left - 2, 360), Color4B(0, 0, 0, 255));
        EXPECT_EQ(at(pixels, 640, top + 2), Color4B(0, 0, 0, 255));
    }
}

TEST_F(Scale9Render, MissingImageOrFrameGivesNullAndOneLogLine)
{
    rendertest::LogCapture log;
    EXPECT_EQ(Scale9Sprite::create("absent.png"), nullptr);
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrameName("absent_frame.png"), nullptr);
    EXPECT_EQ(log.lines.size(), 2u);
}

} // namespace
