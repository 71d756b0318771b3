#pragma once

#include <array>
#include <string>

#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Node.h"

namespace engine {

// A nine-slice image: the cap insets cut it into a 3 × 3 grid; stretched to
// its content size, the corners keep their size, the edges stretch along
// their length and the centre both ways. Drawn as nine quads.
//
// Cap insets give the stretchable centre of the image, in image pixels from
// its top-left corner; Rect::ZERO means the middle third both ways. Anchor
// (0.5, 0.5) like a sprite; the content size starts as the image's size.
class Scale9Sprite : public Node
{
public:
    // nullptr and one log line when the image or frame cannot be found.
    static Scale9Sprite* create(const std::string& filename, const Rect& capInsets = Rect::ZERO);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& frameName,
                                                   const Rect& capInsets = Rect::ZERO);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets = Rect::ZERO);

    // The preferred size is the content size; both names are used for it.
    void setPreferredSize(const Size& size) { setContentSize(size); }
    const Size& getPreferredSize() const { return getContentSize(); }
    const Size& getOriginalSize() const { return m_originalSize; }
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return m_capInsets; }

    // One slice: where it is drawn in node space and the texture coordinates of its
    // corners (bottom-left, bottom-right, top-left, top-right).
    struct Slice
    {
        Rect rect;
        Vec2 uv[4];
    };
    // The nine slices for the current size, rows from the top, each row left to right.
    // Slices of zero width or height are still listed (and draw nothing).
    std::array<Slice, 9> slices() const;

    void draw(Renderer* renderer, const AffineTransform& nodeToWorld) override;
    const char* typeName() const override { return "Scale9Sprite"; }
    std::string describeContent() const override { return m_sourceName; }

private:
    Scale9Sprite(Texture2D* texture, const Vec2 frameUv[4], Size originalSize, const Rect& capInsets);

    RefPtr<Texture2D> m_texture;
    Vec2 m_frameUv[4]; // the upright image's corners in the texture (bottom-left, bottom-right, top-left,
                       // top-right)
    Size m_originalSize;
    Rect m_capInsets;
    std::string m_sourceName;
};

} // namespace engine
