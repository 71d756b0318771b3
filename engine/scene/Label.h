#pragma once

#include <string>

#include "engine/render/TextRaster.h"
#include "engine/scene/Sprite.h"

namespace engine {

// TrueType text drawn from a texture that is rasterised again only when the
// text or its style changes. The text colour is part of the style.
class Label : public Sprite
{
public:
    // nullptr and one log line when the font cannot be opened.
    static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                const Size& dimensions = Size::ZERO,
                                TextHAlignment hAlign = TextHAlignment::Left,
                                TextVAlignment vAlign = TextVAlignment::Top);

    void setString(const std::string& text);
    const std::string& getString() const { return m_text; }

    void setColor(const Color3B& color) override;
    void setTextColor(const Color3B& color) { setColor(color); }
    void enableOutline(const Color3B& color, int width);
    void disableOutline();
    void setDimensions(const Size& dimensions);
    const Size& getDimensions() const { return m_style.dimensions; }
    void setAlignment(TextHAlignment hAlign, TextVAlignment vAlign);
    void setHorizontalAlignment(TextHAlignment hAlign) { setAlignment(hAlign, m_style.vAlign); }
    void setFontSize(float size);
    // A line wider than `width` (0: no limit) is drawn smaller or cut, as `overflow` says;
    // for text without a wrapping box.
    void setWidthLimit(float width, TextOverflow overflow = TextOverflow::Shrink);
    float getFontSize() const { return m_style.fontSize; }
    const TextStyle& getStyle() const { return m_style; }

    const char* typeName() const override { return "Label"; }
    std::string describeContent() const override { return m_text; }

private:
    Label() { m_tintWithColor = false; }
    bool rasterize();

    std::string m_text;
    TextStyle m_style;
};

// Digits drawn from a character-map image: equal cells in one row, starting
// at `startChar` ('0' for digit maps).
class LabelAtlas : public Node
{
public:
    static LabelAtlas* create(const std::string& text, const std::string& charMapFile, int itemWidth,
                              int itemHeight, char startChar);

    void setString(const std::string& text);
    const std::string& getString() const { return m_text; }

    void draw(Renderer* renderer, const AffineTransform& nodeToWorld) override;
    const char* typeName() const override { return "LabelAtlas"; }
    std::string describeContent() const override { return m_text; }

private:
    LabelAtlas() = default;

    RefPtr<Texture2D> m_texture;
    std::string m_mapFile;
    std::string m_text;
    int m_itemWidth = 0, m_itemHeight = 0;
    char m_startChar = '0';
};

} // namespace engine
