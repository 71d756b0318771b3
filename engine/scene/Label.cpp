#include "engine/scene/Label.h"

#include "engine/render/Renderer.h"
#include "engine/render/TextureCache.h"

namespace engine {

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                            const Size& dimensions, TextHAlignment hAlign, TextVAlignment vAlign)
{
    auto* label = new Label();
    label->autorelease();
    label->m_text = text;
    label->m_style.fontFile = fontFile;
    label->m_style.fontSize = fontSize;
    label->m_style.dimensions = dimensions;
    label->m_style.hAlign = hAlign;
    label->m_style.vAlign = vAlign;
    if (!label->rasterize())
        return nullptr; // the rasteriser has logged why; the pool frees the label
    return label;
}

bool Label::rasterize()
{
    // A texture only this label holds is drawn into again: its GL texture stays, and a
    // counter that changes every frame costs an upload instead of a new texture.
    Texture2D* own = getTexture() && getTexture()->getReferenceCount() == 1 ? getTexture() : nullptr;
    Texture2D* texture =
        own ? (rasterizeText(m_text, m_style, *own) ? own : nullptr) : rasterizeText(m_text, m_style);
    if (!texture)
        return false;
    setTexture(texture);
    setTextureRect(Rect(Vec2::ZERO, texture->getContentSize()));
    return true;
}

void Label::setString(const std::string& text)
{
    if (text == m_text)
        return;
    m_text = text;
    rasterize();
}

void Label::setColor(const Color3B& color)
{
    Node::setColor(color);
    if (color == m_style.color)
        return;
    m_style.color = color;
    rasterize();
}

void Label::enableOutline(const Color3B& color, int width)
{
    if (m_style.outline && m_style.outlineColor == color && m_style.outlineWidth == width)
        return;
    m_style.outline = width > 0;
    m_style.outlineColor = color;
    m_style.outlineWidth = width;
    rasterize();
}

void Label::disableOutline()
{
    if (!m_style.outline)
        return;
    m_style.outline = false;
    rasterize();
}

void Label::setWidthLimit(float width, TextOverflow overflow)
{
    if (width == m_style.maxWidth && overflow == m_style.overflow)
        return;
    m_style.maxWidth = width;
    m_style.overflow = overflow;
    rasterize();
}

void Label::setDimensions(const Size& dimensions)
{
    if (dimensions == m_style.dimensions)
        return;
    m_style.dimensions = dimensions;
    rasterize();
}

void Label::setAlignment(TextHAlignment hAlign, TextVAlignment vAlign)
{
    if (hAlign == m_style.hAlign && vAlign == m_style.vAlign)
        return;
    m_style.hAlign = hAlign;
    m_style.vAlign = vAlign;
    rasterize();
}

void Label::setFontSize(float size)
{
    if (size == m_style.fontSize)
        return;
    m_style.fontSize = size;
    rasterize();
}

// LabelAtlas ----------------------------------------------------------------

LabelAtlas* LabelAtlas::create(const std::string& text, const std::string& charMapFile, int itemWidth,
                               int itemHeight, char startChar)
{
    Texture2D* texture = TextureCache::getInstance().addImage(charMapFile);
    if (!texture)
        return nullptr;
    if (itemWidth <= 0 || itemHeight <= 0) {
        log("LabelAtlas: bad cell size %dx%d for \"%s\"", itemWidth, itemHeight, charMapFile.c_str());
        return nullptr;
    }
    auto* label = new LabelAtlas();
    label->autorelease();
    label->m_texture = texture;
    label->m_mapFile = charMapFile;
    label->m_itemWidth = itemWidth;
    label->m_itemHeight = itemHeight;
    label->m_startChar = startChar;
    label->setAnchorPoint(Vec2::ZERO);
    label->setString(text);
    return label;
}

void LabelAtlas::setString(const std::string& text)
{
    m_text = text;
    setContentSize(
        {static_cast<float>(m_itemWidth * static_cast<int>(text.size())), static_cast<float>(m_itemHeight)});
}

void LabelAtlas::draw(Renderer* renderer, const AffineTransform& nodeToWorld)
{
    if (!renderer || m_opacity == 0)
        return;
    float texW = static_cast<float>(m_texture->getPixelsWide());
    float texH = static_cast<float>(m_texture->getPixelsHigh());
    int columns = m_texture->getPixelsWide() / m_itemWidth;
    int rows = std::max(1, m_texture->getPixelsHigh() / m_itemHeight);
    for (std::size_t i = 0; i < m_text.size(); ++i) {
        int index = static_cast<unsigned char>(m_text[i]) - static_cast<unsigned char>(m_startChar);
        if (index < 0 || columns <= 0 || index >= columns * rows)
            continue; // a character the map does not have leaves a gap
        float u = static_cast<float>((index % columns) * m_itemWidth);
        float v = static_cast<float>((index / columns) * m_itemHeight);
        Vec2 corners[4];
        quadCorners(nodeToWorld,
                    Rect(static_cast<float>(i) * m_itemWidth, 0, static_cast<float>(m_itemWidth),
                         static_cast<float>(m_itemHeight)),
                    corners);
        Vec2 uv[4] = {{u / texW, (v + m_itemHeight) / texH},
                      {(u + m_itemWidth) / texW, (v + m_itemHeight) / texH},
                      {u / texW, v / texH},
                      {(u + m_itemWidth) / texW, v / texH}};
        renderer->drawTexturedQuad(m_texture.get(), corners, uv, Color4B(m_color, m_opacity));
    }
}

} // namespace engine
