#pragma once

// Text drawn into textures: the style a label asks for (font, size, box, alignment, outline, overflow)
// and the rasterizer, over SDL2_ttf.

#include <string>

#include "engine/base/Color.h"
#include "engine/base/Geometry.h"
#include "engine/render/Texture2D.h"

namespace engine {

enum class TextHAlignment
{
    Left,
    Center,
    Right
};
enum class TextVAlignment
{
    Top,
    Center,
    Bottom
};
// What a line wider than its width limit becomes.
enum class TextOverflow
{
    Shrink,  // the whole text is drawn at the largest size up to its own that fits
    Ellipsis // each such line ends after the last whole character that fits, then "…"
};

struct TextStyle
{
    // Resolved through FileUtils (e.g. "Fonts/Daum_SemiBold.ttf"); an absolute path works too.
    std::string fontFile;
    float fontSize = 20; // points == pixels
    // 0×0: one line per '\n' and the box fits the text. width > 0: words wrap to that
    // width (CJK text may break between any two characters). height > 0: fixed box height,
    // text that does not fit is cut.
    Size dimensions;
    // > 0, for text without a wrapping width: no line is drawn wider than this (outline
    // included); `overflow` says how a longer one is made to fit.
    float maxWidth = 0;
    TextOverflow overflow = TextOverflow::Shrink;
    TextHAlignment hAlign = TextHAlignment::Left;
    TextVAlignment vAlign = TextVAlignment::Top;
    Color3B color = Color3B::WHITE; // baked into the pixels
    bool outline = false;
    Color3B outlineColor = Color3B::BLACK;
    int outlineWidth = 0;
};

// Text to an RGBA texture with SDL2_ttf. Autoreleased; nullptr and one log line when
// the font cannot be opened. Empty text gives a transparent texture 0 pixels wide and
// one line high (or the box, when dimensions are set). Fonts stay open once used.
Texture2D* rasterizeText(const std::string& utf8, const TextStyle& style);
// The same drawn into an existing generated texture (its GL texture is reused); false,
// with one log line and the texture unchanged, when the font cannot be opened.
bool rasterizeText(const std::string& utf8, const TextStyle& style, Texture2D& into);

// Closes every cached font (purge of cached data).
void closeCachedFonts();

} // namespace engine
