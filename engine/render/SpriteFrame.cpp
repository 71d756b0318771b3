#include "engine/render/SpriteFrame.h"

#include "engine/base/Log.h"

namespace engine {

SpriteFrame::SpriteFrame(Texture2D* texture, const Rect& rect, bool rotated, Vec2 offset, Size originalSize)
    : m_texture(texture), m_rect(rect), m_rotated(rotated), m_offset(offset),
      m_originalSize(originalSize == Size::ZERO ? rect.size : originalSize)
{
}

SpriteFrame* SpriteFrame::create(Texture2D* texture, const Rect& rectInPixels, bool rotated, Vec2 offset,
                                 Size originalSize)
{
    if (!texture) {
        log("SpriteFrame: no texture");
        return nullptr;
    }
    auto* frame = new SpriteFrame(texture, rectInPixels, rotated, offset, originalSize);
    frame->autorelease();
    return frame;
}

void SpriteFrame::textureCoords(Vec2 uv[4]) const
{
    regionTextureCoords(*m_texture, m_rect, m_rotated, uv);
}

void regionTextureCoords(const Texture2D& texture, const Rect& rect, bool rotated, Vec2 uv[4])
{
    float textureWidth = static_cast<float>(texture.getPixelsWide());
    float textureHeight = static_cast<float>(texture.getPixelsHigh());
    if (textureWidth == 0 || textureHeight == 0) {
        for (int i = 0; i < 4; ++i)
            uv[i] = Vec2::ZERO;
        return;
    }
    float regionWidth = rotated ? rect.size.height : rect.size.width;
    float regionHeight = rotated ? rect.size.width : rect.size.height;
    float left = rect.origin.x / textureWidth;
    float right = (rect.origin.x + regionWidth) / textureWidth;
    float top = rect.origin.y / textureHeight;
    float bottom = (rect.origin.y + regionHeight) / textureHeight;
    if (!rotated) {
        uv[0] = {left, bottom};
        uv[1] = {right, bottom};
        uv[2] = {left, top};
        uv[3] = {right, top};
        return;
    }
    // Packed turned 90° clockwise: the frame's left edge lies along the region's top,
    // its bottom edge along the region's left.
    uv[0] = {left, top};
    uv[1] = {left, bottom};
    uv[2] = {right, top};
    uv[3] = {right, bottom};
}

} // namespace engine
