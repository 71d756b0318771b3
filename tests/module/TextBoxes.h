#pragma once

// Where a screen's text is drawn, measured from what the text rasteriser drew: the box of
// a label's inked pixels (alpha of 64 or more), carried through the label's transforms into
// window coordinates. Checks between such boxes and the pictures around them say whether a
// text runs into its neighbour, past the panel it sits on, under a button or off the
// screen, or is cut by its own box.

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/TextRaster.h"
#include "engine/scene/Label.h"
#include "engine/scene/Node.h"

namespace textboxes {

struct Box
{
    float left = 0, bottom = 0, right = 0, top = 0;
    bool empty() const { return right <= left || top <= bottom; }
    Box inset(float by) const { return {left + by, bottom + by, right - by, top - by}; }
};

inline std::ostream& operator<<(std::ostream& out, const Box& box)
{
    return out << "[" << box.left << ".." << box.right << " × " << box.bottom << ".." << box.top << "]";
}

// `local` (in the node's own space) in window coordinates: the box around its corners.
inline Box toWindow(const engine::Node& node, const engine::Rect& local)
{
    const engine::AffineTransform toWorld = node.nodeToWorldTransform();
    const engine::Vec2 corners[4] = {
        toWorld.apply(local.origin), toWorld.apply({local.getMaxX(), local.origin.y}),
        toWorld.apply({local.getMaxX(), local.getMaxY()}), toWorld.apply({local.origin.x, local.getMaxY()})};
    Box box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const engine::Vec2& c : corners) {
        box.left = std::min(box.left, c.x), box.right = std::max(box.right, c.x);
        box.bottom = std::min(box.bottom, c.y), box.top = std::max(box.top, c.y);
    }
    return box;
}

// The node's content (a picture's whole rectangle) in window coordinates.
inline Box areaOf(const engine::Node& node)
{
    return toWindow(node, engine::Rect(engine::Vec2::ZERO, node.getContentSize()));
}

// The part of the node's content from `fromX` to `toX` (shares of its width).
inline Box partOf(const engine::Node& node, float fromX, float toX)
{
    const engine::Size size = node.getContentSize();
    return toWindow(node, engine::Rect(size.width * fromX, 0, size.width * (toX - fromX), size.height));
}

// The inked pixels of a label in window coordinates; empty when nothing is drawn.
inline Box inkOf(const engine::Label& label)
{
    const engine::Texture2D* texture = label.getTexture();
    if (!texture)
        return {};
    const int width = texture->getPixelsWide(), height = texture->getPixelsHigh();
    const std::vector<uint8_t>& rgba = texture->pixels();
    int left = width, right = -1, top = height, bottom = -1; // texture rows run top-down
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] >= 64) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0)
        return {};
    // Node space runs bottom-up, one pixel per unit.
    return toWindow(label, engine::Rect(left, height - 1 - bottom, right - left + 1, bottom - top + 1));
}

inline bool overlap(const Box& a, const Box& b)
{
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

inline bool inside(const Box& inner, const Box& outer)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.bottom >= outer.bottom &&
           inner.top <= outer.top;
}

inline bool shownOnStage(const engine::Node& node)
{
    for (const engine::Node* at = &node; at; at = at->getParent())
        if (!at->isVisible())
            return false;
    return true;
}

// One text as drawn, with a name for messages.
struct Text
{
    std::string name;
    const engine::Label* label = nullptr;
    Box ink;
};

inline Text textOf(const std::string& name, const engine::Label* label)
{
    Text text{name, label, {}};
    if (label)
        text.ink = inkOf(*label);
    return text;
}

// Every label under `root` that is shown and draws something, named by its text.
inline std::vector<Text> textsUnder(const engine::Node& root)
{
    std::vector<Text> texts;
    std::vector<const engine::Node*> pending{&root};
    while (!pending.empty()) {
        const engine::Node* node = pending.back();
        pending.pop_back();
        if (!node->isVisible())
            continue;
        if (auto* label = dynamic_cast<const engine::Label*>(node)) {
            Text text = textOf("\"" + label->getString() + "\"", label);
            if (!text.ink.empty())
                texts.push_back(text);
        }
        for (const engine::Node* child : node->getChildren())
            pending.push_back(child);
    }
    return texts;
}

// No two of `texts` share a pixel.
inline void expectApart(const std::vector<Text>& texts)
{
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE(overlap(texts[i].ink, texts[j].ink))
                << texts[i].name << " " << texts[i].ink << " runs into " << texts[j].name << " "
                << texts[j].ink;
}

inline void expectInside(const Text& text, const Box& area, const std::string& areaName)
{
    ASSERT_NE(text.label, nullptr) << text.name;
    EXPECT_FALSE(text.ink.empty()) << text.name << " draws nothing";
    EXPECT_TRUE(inside(text.ink, area))
        << text.name << " " << text.ink << " runs past " << areaName << " " << area;
}

inline void expectClear(const Text& text, const Box& obstacle, const std::string& obstacleName)
{
    EXPECT_FALSE(overlap(text.ink, obstacle))
        << text.name << " " << text.ink << " runs under " << obstacleName << " " << obstacle;
}

// A label wrapped in a box of fixed height shows all of its lines: laid out without the
// height limit it needs no more height than the box has.
inline void expectWhole(const Text& text)
{
    ASSERT_NE(text.label, nullptr) << text.name;
    engine::TextStyle unbounded = text.label->getStyle();
    if (unbounded.dimensions.height <= 0)
        return;
    unbounded.dimensions.height = 0;
    engine::Texture2D* full = engine::rasterizeText(text.label->getString(), unbounded);
    ASSERT_NE(full, nullptr);
    EXPECT_LE(full->getPixelsHigh(), text.label->getStyle().dimensions.height)
        << text.name << " is cut at the bottom of its " << text.label->getStyle().dimensions.width << " × "
        << text.label->getStyle().dimensions.height << " box";
}

inline const engine::Node* findDescendant(const engine::Node& root,
                                          const std::function<bool(const engine::Node&)>& is)
{
    for (const engine::Node* child : root.getChildren()) {
        if (is(*child))
            return child;
        if (const engine::Node* found = findDescendant(*child, is))
            return found;
    }
    return nullptr;
}

// The first shown picture under `root` drawn from `source` (a file or a frame name).
inline const engine::Node* pictureOf(const engine::Node& root, const std::string& source)
{
    return findDescendant(root, [&](const engine::Node& node) {
        auto* sprite = dynamic_cast<const engine::Sprite*>(&node);
        return sprite && sprite->getSourceName() == source && shownOnStage(node);
    });
}

inline const Box kScreen{0, 0, 1280, 720};

} // namespace textboxes
