#include "engine/scene/Scale9Sprite.h"

#include <algorithm>

#include "engine/render/Renderer.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"

namespace engine {

Scale9Sprite* Scale9Sprite::create(const std::string& filename, const Rect& capInsets)
{
    Texture2D* texture = TextureCache::getInstance().addImage(filename);
    if (!texture)
        return nullptr; // the texture cache has said why
    const Vec2 wholeImage[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    auto* sprite = new Scale9Sprite(texture, wholeImage, texture->getContentSize(), capInsets);
    sprite->autorelease();
    sprite->m_sourceName = filename;
    return sprite;
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& frameName, const Rect& capInsets)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance().getSpriteFrameByName(frameName);
    if (!frame) {
        log("Scale9Sprite: unknown sprite frame \"%s\"", frameName.c_str());
        return nullptr;
    }
    Scale9Sprite* sprite = createWithSpriteFrame(frame, capInsets);
    sprite->m_sourceName = frameName;
    return sprite;
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets)
{
    if (!requireNode(frame, "Scale9Sprite::createWithSpriteFrame"))
        return nullptr;
    // The slices cut the frame's own rectangle; a trimmed frame is sliced as trimmed.
    Vec2 uv[4];
    frame->textureCoords(uv);
    auto* sprite = new Scale9Sprite(frame->getTexture(), uv, frame->getRect().size, capInsets);
    sprite->autorelease();
    return sprite;
}

Scale9Sprite::Scale9Sprite(Texture2D* texture, const Vec2 frameUv[4], Size originalSize,
                           const Rect& capInsets)
    : m_texture(texture), m_originalSize(originalSize)
{
    std::copy(frameUv, frameUv + 4, m_frameUv);
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    setCapInsets(capInsets);
    setContentSize(originalSize);
}

void Scale9Sprite::setCapInsets(const Rect& capInsets)
{
    float width = m_originalSize.width, height = m_originalSize.height;
    if (capInsets == Rect::ZERO) {
        m_capInsets = Rect(width / 3, height / 3, width / 3, height / 3);
        return;
    }
    // Keep the centre inside the image so that no slice has a negative size.
    float x = std::clamp(capInsets.origin.x, 0.0f, width);
    float y = std::clamp(capInsets.origin.y, 0.0f, height);
    m_capInsets = Rect(x, y, std::clamp(capInsets.size.width, 0.0f, width - x),
                       std::clamp(capInsets.size.height, 0.0f, height - y));
}

std::array<Scale9Sprite::Slice, 9> Scale9Sprite::slices() const
{
    const Size& image = m_originalSize;
    float left = m_capInsets.origin.x, right = image.width - m_capInsets.getMaxX();
    float top = m_capInsets.origin.y, bottom = image.height - m_capInsets.getMaxY();
    // Smaller than its corners: the corners shrink together so that they never overlap.
    float shrinkX = left + right > m_contentSize.width ? m_contentSize.width / (left + right) : 1;
    float shrinkY = top + bottom > m_contentSize.height ? m_contentSize.height / (top + bottom) : 1;

    // Edges in node space (x from the left, y from the bottom) and the same edges as
    // fractions of the image (s from the left, t from the bottom).
    const float x[4] = {0, left * shrinkX, m_contentSize.width - right * shrinkX, m_contentSize.width};
    const float y[4] = {0, bottom * shrinkY, m_contentSize.height - top * shrinkY, m_contentSize.height};
    const float s[4] = {0, left / image.width, m_capInsets.getMaxX() / image.width, 1};
    const float t[4] = {0, bottom / image.height, (image.height - top) / image.height, 1};

    // The frame's corners span the upright image, so any point of it is an affine mix of them.
    auto uvAt = [this](float fs, float ft) {
        return m_frameUv[0] + (m_frameUv[1] - m_frameUv[0]) * fs + (m_frameUv[2] - m_frameUv[0]) * ft;
    };
    std::array<Slice, 9> out;
    for (int row = 0; row < 3; ++row) {
        int j = 2 - row; // rows from the top
        for (int i = 0; i < 3; ++i) {
            Slice& slice = out[row * 3 + i];
            slice.rect = Rect(x[i], y[j], x[i + 1] - x[i], y[j + 1] - y[j]);
            slice.uv[0] = uvAt(s[i], t[j]);
            slice.uv[1] = uvAt(s[i + 1], t[j]);
            slice.uv[2] = uvAt(s[i], t[j + 1]);
            slice.uv[3] = uvAt(s[i + 1], t[j + 1]);
        }
    }
    return out;
}

void Scale9Sprite::draw(Renderer* renderer, const AffineTransform& nodeToWorld)
{
    if (!renderer || !m_texture || m_opacity == 0 || m_originalSize.width <= 0 || m_originalSize.height <= 0)
        return;
    Color4B color(m_color, m_opacity);
    for (const Slice& slice : slices()) {
        if (slice.rect.size.width <= 0 || slice.rect.size.height <= 0)
            continue;
        Vec2 corners[4];
        quadCorners(nodeToWorld, slice.rect, corners);
        renderer->drawTexturedQuad(m_texture.get(), corners, slice.uv, color);
    }
}

} // namespace engine
