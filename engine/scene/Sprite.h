#pragma once

#include <string>

#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Node.h"

namespace engine {

// A textured rectangle: a whole image, a region of one, or an atlas frame.
class Sprite : public Node
{
public:
    static Sprite* create();
    // nullptr and one log line when the image or frame cannot be found.
    static Sprite* create(const std::string& filename);
    static Sprite* create(const std::string& filename, const Rect& rect);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    static Sprite* createWithSpriteFrame(SpriteFrame* frame);
    static Sprite* createWithSpriteFrameName(const std::string& frameName);

    Texture2D* getTexture() const { return m_texture.get(); }
    // Keeps the current rect when it fits, else takes the whole texture.
    void setTexture(Texture2D* texture);
    // `rect` in texture pixels; `untrimmedSize` becomes the content size.
    void setTextureRect(const Rect& rect, bool rotated = false);
    void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
    const Rect& getTextureRect() const { return m_rect; }
    bool isTextureRectRotated() const { return m_rotated; }

    void setSpriteFrame(SpriteFrame* frame);
    // Returns false (one log line) when the frame is unknown.
    bool setSpriteFrame(const std::string& frameName);
    bool isFrameDisplayed(const SpriteFrame* frame) const;
    // The frame or file name this sprite shows (empty when made from pixels).
    const std::string& getSourceName() const { return m_sourceName; }
    void setSourceName(const std::string& name) { m_sourceName = name; }

    void setFlippedX(bool flipped) { m_flipX = flipped; }
    void setFlippedY(bool flipped) { m_flipY = flipped; }
    bool isFlippedX() const { return m_flipX; }
    bool isFlippedY() const { return m_flipY; }

    void draw(Renderer* renderer, const AffineTransform& nodeToWorld) override;
    const char* typeName() const override { return "Sprite"; }
    std::string describeContent() const override { return m_sourceName; }

protected:
    Sprite();

    // Labels bake their colour into the texture and draw it untinted.
    bool m_tintWithColor = true;

private:
    RefPtr<Texture2D> m_texture;
    RefPtr<SpriteFrame> m_frame;
    Rect m_rect;
    bool m_rotated = false;
    Vec2 m_offset; // centre offset of a trimmed frame inside its untrimmed size
    bool m_flipX = false, m_flipY = false;
    std::string m_sourceName;
};

} // namespace engine
