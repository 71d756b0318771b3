#pragma once

#include <string>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"
#include "engine/render/Texture2D.h"

namespace engine {

// A region of a texture, usually one frame of an atlas.
//   rect         — x, y of the region in the sheet (pixels, y down) and the frame's
//                  unrotated size. A rotated frame was turned 90° clockwise when packed,
//                  so its sheet region is rect.height wide and rect.width high.
//   offset       — where the trimmed frame's centre sits from the original's centre (y up).
//   originalSize — the untrimmed size (defaults to rect's size).
class SpriteFrame : public Ref
{
public:
    // Autoreleased; nullptr with one log line for a null texture.
    static SpriteFrame* create(Texture2D* texture, const Rect& rectInPixels, bool rotated = false,
                               Vec2 offset = {}, Size originalSize = {});

    Texture2D* getTexture() const { return m_texture.get(); }
    const Rect& getRect() const { return m_rect; }
    bool isRotated() const { return m_rotated; }
    Vec2 getOffset() const { return m_offset; }
    Size getOriginalSize() const { return m_originalSize; }
    // The name the frame is known by (its atlas entry or its image file; empty for a region made from
    // pixels): what a sprite showing it reports as its source.
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

    // Texture coordinates of the upright frame's corners in the renderer's order
    // (bottom-left, bottom-right, top-left, top-right), undoing the sheet rotation.
    void textureCoords(Vec2 uv[4]) const;

private:
    SpriteFrame(Texture2D* texture, const Rect& rect, bool rotated, Vec2 offset, Size originalSize);

    RefPtr<Texture2D> m_texture;
    Rect m_rect;
    bool m_rotated;
    Vec2 m_offset;
    Size m_originalSize;
    std::string m_name;
};

// The same for any region of a texture: `rect` as in SpriteFrame.
void regionTextureCoords(const Texture2D& texture, const Rect& rect, bool rotated, Vec2 uv[4]);

} // namespace engine
