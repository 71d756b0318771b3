#include "engine/scene/Sprite.h"

#include "engine/render/Renderer.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"

namespace engine {

Sprite::Sprite()
{
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
}

Sprite* Sprite::create()
{
    auto* sprite = new Sprite();
    sprite->autorelease();
    return sprite;
}

Sprite* Sprite::create(const std::string& filename)
{
    Texture2D* texture = TextureCache::getInstance().addImage(filename);
    if (!texture)
        return nullptr; // the texture cache has said why
    Sprite* sprite = createWithTexture(texture);
    sprite->m_sourceName = filename;
    return sprite;
}

Sprite* Sprite::create(const std::string& filename, const Rect& rect)
{
    Sprite* sprite = create(filename);
    if (sprite)
        sprite->setTextureRect(rect);
    return sprite;
}

Sprite* Sprite::createWithTexture(Texture2D* texture)
{
    if (!requireNode(texture, "Sprite::createWithTexture"))
        return nullptr;
    return createWithTexture(texture, Rect(Vec2::ZERO, texture->getContentSize()));
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    if (!requireNode(texture, "Sprite::createWithTexture"))
        return nullptr;
    Sprite* sprite = create();
    sprite->m_texture = texture;
    sprite->setTextureRect(rect, rotated);
    return sprite;
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame)
{
    if (!requireNode(frame, "Sprite::createWithSpriteFrame"))
        return nullptr;
    Sprite* sprite = create();
    sprite->setSpriteFrame(frame);
    return sprite;
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& frameName)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance().getSpriteFrameByName(frameName);
    if (!frame) {
        log("Sprite: unknown sprite frame \"%s\"", frameName.c_str());
        return nullptr;
    }
    Sprite* sprite = createWithSpriteFrame(frame);
    sprite->m_sourceName = frameName;
    return sprite;
}

void Sprite::setTexture(Texture2D* texture)
{
    m_texture = texture;
    m_frame.reset();
    if (!texture)
        return;
    Rect whole(Vec2::ZERO, texture->getContentSize());
    bool fits = m_rect.size.width > 0 && m_rect.getMaxX() <= whole.size.width &&
                m_rect.getMaxY() <= whole.size.height;
    if (!fits)
        setTextureRect(whole);
}

void Sprite::setTextureRect(const Rect& rect, bool rotated)
{
    setTextureRect(rect, rotated, rect.size);
}

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize)
{
    m_rect = rect;
    m_rotated = rotated;
    m_offset = Vec2::ZERO;
    setContentSize(untrimmedSize);
}

void Sprite::setSpriteFrame(SpriteFrame* frame)
{
    if (!requireNode(frame, "Sprite::setSpriteFrame"))
        return;
    RefPtr<SpriteFrame> keep(frame);
    m_texture = frame->getTexture();
    Size original = frame->getOriginalSize();
    if (original.width <= 0 || original.height <= 0)
        original = frame->getRect().size;
    setTextureRect(frame->getRect(), frame->isRotated(), original);
    m_offset = frame->getOffset();
    m_frame = frame;
    m_sourceName = frame->getName();
}

bool Sprite::setSpriteFrame(const std::string& frameName)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance().getSpriteFrameByName(frameName);
    if (!frame) {
        log("Sprite: unknown sprite frame \"%s\"", frameName.c_str());
        return false;
    }
    setSpriteFrame(frame);
    m_sourceName = frameName;
    return true;
}

bool Sprite::isFrameDisplayed(const SpriteFrame* frame) const
{
    return frame && m_frame.get() == frame;
}

void Sprite::draw(Renderer* renderer, const AffineTransform& nodeToWorld)
{
    if (!renderer || !m_texture || m_opacity == 0)
        return;
    // The visible (trimmed) part sits centred in the content size, moved by the frame's offset.
    Size shown = m_rect.size;
    Vec2 origin((m_contentSize.width - shown.width) / 2 + m_offset.x,
                (m_contentSize.height - shown.height) / 2 + m_offset.y);
    Vec2 corners[4];
    quadCorners(nodeToWorld, Rect(origin, shown), corners);

    // Texture coordinates in corner order BL, BR, TL, TR.
    Vec2 uv[4];
    regionTextureCoords(*m_texture, m_rect, m_rotated, uv);
    if (m_flipX) {
        std::swap(uv[0], uv[1]);
        std::swap(uv[2], uv[3]);
    }
    if (m_flipY) {
        std::swap(uv[0], uv[2]);
        std::swap(uv[1], uv[3]);
    }
    renderer->drawTexturedQuad(m_texture.get(), corners, uv,
                               Color4B(m_tintWithColor ? m_color : Color3B::WHITE, m_opacity));
}

} // namespace engine
