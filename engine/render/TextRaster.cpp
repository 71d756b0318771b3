#include "engine/render/TextRaster.h"

#include <SDL2/SDL_ttf.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <tuple>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace engine {

namespace {

// Open fonts by (full path, point size, outline width): SDL_ttf keeps the outline in the
// font, so an outlined face is a font of its own.
using FontKey = std::tuple<std::string, int, int>;

std::map<FontKey, TTF_Font*>& openFonts()
{
    static std::map<FontKey, TTF_Font*> fonts;
    return fonts;
}

TTF_Font* cachedFont(const std::string& path, int size, int outline)
{
    FontKey key{path, size, outline};
    if (auto found = openFonts().find(key); found != openFonts().end())
        return found->second;
    TTF_Font* font = TTF_OpenFont(path.c_str(), size);
    if (!font)
        return nullptr;
    TTF_SetFontOutline(font, outline);
    openFonts().emplace(key, font);
    return font;
}

struct Codepoint
{
    size_t offset; // byte offset in the string
    char32_t value;
};

std::vector<Codepoint> decodeUtf8(const std::string& text)
{
    std::vector<Codepoint> out;
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 1;
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + static_cast<size_t>(k) < text.size(); ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
        out.push_back({i, value});
        i += static_cast<size_t>(length);
    }
    return out;
}

// Scripts written without spaces between words (Hangul is included: the game's Korean
// texts break anywhere, like Chinese and Japanese).
bool breaksAnywhere(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

int textWidth(TTF_Font* font, const std::string& text)
{
    int width = 0, height = 0;
    if (text.empty() || TTF_SizeUTF8(font, text.c_str(), &width, &height) != 0)
        return 0;
    return width;
}

std::string trimTrailingSpaces(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Greedy wrapping of one paragraph: each line takes as much as fits up to a break
// opportunity; a word wider than the box is cut between characters.
void wrapParagraph(TTF_Font* font, const std::string& paragraph, int maxWidth,
                   std::vector<std::string>& lines)
{
    std::vector<Codepoint> cps = decodeUtf8(paragraph);
    size_t first = 0;
    while (first < cps.size()) {
        while (first < cps.size() && cps[first].value == ' ')
            ++first;
        if (first == cps.size())
            break;
        size_t start = cps[first].offset;
        auto lineUpTo = [&](size_t end) {
            size_t endOffset = end < cps.size() ? cps[end].offset : paragraph.size();
            return trimTrailingSpaces(paragraph.substr(start, endOffset - start));
        };
        size_t bestBreak = 0;  // codepoint index where the line ends; 0 = none yet
        size_t bestSingle = 0; // same, ignoring break opportunities
        for (size_t end = first + 1; end <= cps.size(); ++end) {
            bool fits = textWidth(font, lineUpTo(end)) <= maxWidth;
            if (!fits)
                break;
            bestSingle = end;
            bool opportunity = end == cps.size() || cps[end].value == ' ' || cps[end - 1].value == ' ' ||
                               breaksAnywhere(cps[end].value) || breaksAnywhere(cps[end - 1].value);
            if (opportunity)
                bestBreak = end;
        }
        size_t end = bestBreak ? bestBreak : std::max(bestSingle, first + 1);
        lines.push_back(lineUpTo(end));
        first = end;
    }
}

std::vector<std::string> layoutLines(TTF_Font* font, const std::string& text, int wrapWidth)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t newline = text.find('\n', start);
        std::string paragraph =
            text.substr(start, newline == std::string::npos ? std::string::npos : newline - start);
        size_t before = lines.size();
        if (wrapWidth > 0)
            wrapParagraph(font, paragraph, wrapWidth, lines);
        if (lines.size() == before) // an empty (or all-space) paragraph still takes its line
            lines.push_back(wrapWidth > 0 ? std::string() : paragraph);
        if (newline == std::string::npos)
            break;
        start = newline + 1;
    }
    return lines;
}

// 0xAARRGGBB words, rows `pitch` words apart: a rendered line or glyph.
struct ArgbImage
{
    const uint32_t* pixels;
    int width, height, pitch;
};

// Straight-alpha "over" of an image onto the canvas at (left, top), clipped.
void blendImage(const ArgbImage& image, std::vector<uint8_t>& canvas, int canvasWidth, int canvasHeight,
                int left, int top)
{
    for (int y = std::max(0, -top); y < image.height && top + y < canvasHeight; ++y) {
        const uint32_t* row = image.pixels + static_cast<size_t>(image.pitch) * static_cast<size_t>(y);
        for (int x = std::max(0, -left); x < image.width && left + x < canvasWidth; ++x) {
            uint32_t pixel = row[x];
            if ((pixel >> 24) == 0)
                continue;
            uint8_t* dst = canvas.data() + (static_cast<size_t>(top + y) * canvasWidth + (left + x)) * 4;
            if (dst[3] == 0) {
                // Over nothing the result is the source pixel itself (the common case:
                // text without an outline), so the blend below is skipped.
                dst[0] = static_cast<uint8_t>(pixel >> 16);
                dst[1] = static_cast<uint8_t>(pixel >> 8);
                dst[2] = static_cast<uint8_t>(pixel);
                dst[3] = static_cast<uint8_t>(pixel >> 24);
                continue;
            }
            float sa = static_cast<float>(pixel >> 24) / 255.0f;
            float da = dst[3] / 255.0f;
            float outA = sa + da * (1 - sa);
            const float source[3] = {static_cast<float>((pixel >> 16) & 0xFF),
                                     static_cast<float>((pixel >> 8) & 0xFF),
                                     static_cast<float>(pixel & 0xFF)};
            for (int c = 0; c < 3; ++c)
                dst[c] = static_cast<uint8_t>(std::lround((source[c] * sa + dst[c] * da * (1 - sa)) / outA));
            dst[3] = static_cast<uint8_t>(std::lround(outA * 255));
        }
    }
}

void blendSurface(SDL_Surface* surface, std::vector<uint8_t>& canvas, int canvasWidth, int canvasHeight,
                  int left, int top)
{
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb)
        return;
    SDL_LockSurface(argb);
    blendImage({static_cast<const uint32_t*>(argb->pixels), argb->w, argb->h, argb->pitch / 4}, canvas,
               canvasWidth, canvasHeight, left, top);
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
}

// Counters and amounts change every frame, so their glyphs are kept ready: a line of
// these characters is put together from cached glyph images (a copy per glyph) instead
// of being laid out and rendered again. Only characters that sit at their advance, with
// no kerning and no outline overlapping its neighbour, qualify; the result is the same
// pixels the line renderer gives.
constexpr std::string_view kCachedGlyphs = "0123456789,.+-% ";
constexpr size_t kMaxCachedGlyphs = 512;

struct CachedGlyph
{
    std::vector<uint8_t> rgba; // the glyph's cell as the canvas holds it, one line high
    int width = 0, height = 0;
    int advance = 0;
};

using GlyphKey = std::tuple<TTF_Font*, char, uint32_t>; // font, character, colour

std::map<GlyphKey, CachedGlyph>& cachedGlyphs()
{
    static std::map<GlyphKey, CachedGlyph> glyphs;
    return glyphs;
}

const CachedGlyph* cachedGlyph(TTF_Font* font, char c, Color3B color)
{
    GlyphKey key{font, c, (uint32_t(color.r) << 16) | (uint32_t(color.g) << 8) | color.b};
    if (auto found = cachedGlyphs().find(key); found != cachedGlyphs().end())
        return &found->second;
    int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
    if (TTF_GlyphMetrics32(font, static_cast<unsigned char>(c), &minX, &maxX, &minY, &maxY, &advance) != 0)
        return nullptr;
    SDL_Surface* rendered = TTF_RenderGlyph32_Blended(font, static_cast<unsigned char>(c),
                                                      SDL_Color{color.r, color.g, color.b, 255});
    SDL_Surface* argb = rendered ? SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    SDL_FreeSurface(rendered);
    if (!argb)
        return nullptr;
    CachedGlyph glyph;
    glyph.width = argb->w;
    glyph.height = argb->h;
    glyph.advance = advance;
    // Blended over an empty canvas, as the line renderer's pixels are: transparent stays zero.
    glyph.rgba.assign(static_cast<size_t>(argb->w) * static_cast<size_t>(argb->h) * 4, 0);
    SDL_LockSurface(argb);
    blendImage({static_cast<const uint32_t*>(argb->pixels), argb->w, argb->h, argb->pitch / 4}, glyph.rgba,
               argb->w, argb->h, 0, 0);
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    if (cachedGlyphs().size() >= kMaxCachedGlyphs)
        cachedGlyphs().clear(); // many fonts and colours: start over rather than grow
    return &cachedGlyphs().emplace(key, std::move(glyph)).first->second;
}

// Draws `line` from cached glyphs; false (nothing drawn) when the line does not qualify.
bool composeCachedLine(TTF_Font* font, const std::string& line, int lineWidth, Color3B color,
                       std::vector<uint8_t>& canvas, int width, int height, int left, int top)
{
    if (line.find_first_not_of(kCachedGlyphs) != std::string::npos)
        return false;
    std::vector<const CachedGlyph*> glyphs;
    int pen = 0;
    for (char c : line) {
        const CachedGlyph* glyph = cachedGlyph(font, c, color);
        if (!glyph || glyph->width > glyph->advance)
            return false; // a glyph that reaches into its neighbour's cell
        glyphs.push_back(glyph);
        pen += glyph->advance;
    }
    if (pen != lineWidth)
        return false; // the line renderer moved a glyph (kerning): let it draw the line
    // Cells do not overlap and the canvas is empty, so each row of a cell is copied as it is.
    pen = left;
    for (const CachedGlyph* glyph : glyphs) {
        int x0 = std::max(0, -pen), x1 = std::min(glyph->width, width - pen);
        for (int y = std::max(0, -top); x0 < x1 && y < glyph->height && top + y < height; ++y)
            std::memcpy(canvas.data() + (static_cast<size_t>(top + y) * width + (pen + x0)) * 4,
                        glyph->rgba.data() + (static_cast<size_t>(y) * glyph->width + x0) * 4,
                        static_cast<size_t>(x1 - x0) * 4);
        pen += glyph->advance;
    }
    return true;
}

void renderLine(TTF_Font* font, const std::string& line, Color3B color, std::vector<uint8_t>& canvas,
                int width, int height, int left, int top)
{
    SDL_Surface* surface =
        TTF_RenderUTF8_Blended(font, line.c_str(), SDL_Color{color.r, color.g, color.b, 255});
    if (!surface)
        return;
    blendSurface(surface, canvas, width, height, left, top);
    SDL_FreeSurface(surface);
}

// The longest start of `line` that, followed by an ellipsis, is at most `limit` wide.
std::string cutToWidth(TTF_Font* font, const std::string& line, int limit)
{
    static const std::string kEllipsis = "\u2026";
    std::vector<Codepoint> cps = decodeUtf8(line);
    for (size_t keep = cps.size(); keep > 0; --keep) {
        std::string cut = trimTrailingSpaces(line.substr(0, cps[keep - 1].offset)) + kEllipsis;
        if (textWidth(font, cut) <= limit)
            return cut;
    }
    return kEllipsis;
}

int widestLine(TTF_Font* font, const std::vector<std::string>& lines)
{
    int widest = 0;
    for (const std::string& line : lines)
        widest = std::max(widest, textWidth(font, line));
    return widest;
}

bool rasterizePixels(const std::string& utf8, const TextStyle& style, std::vector<uint8_t>& canvas,
                     int& width, int& height)
{
    if (!TTF_WasInit() && TTF_Init() != 0) {
        log("rasterizeText: SDL_ttf does not start (%s)", TTF_GetError());
        return false;
    }
    std::string path = FileUtils::getInstance().fullPathForFilename(style.fontFile);
    int size = std::max(1, static_cast<int>(std::lround(style.fontSize)));
    int outline = style.outline ? std::max(0, style.outlineWidth) : 0;
    TTF_Font* font = path.empty() ? nullptr : cachedFont(path, size, 0);
    if (!font) {
        log("rasterizeText: cannot open font '%s'", style.fontFile.c_str());
        return false;
    }

    int boxWidth = static_cast<int>(std::ceil(style.dimensions.width));
    int boxHeight = static_cast<int>(std::ceil(style.dimensions.height));
    std::vector<std::string> lines =
        layoutLines(font, utf8, boxWidth > 0 ? std::max(1, boxWidth - 2 * outline) : 0);

    const int limit = boxWidth > 0 ? 0 : static_cast<int>(std::floor(style.maxWidth)) - 2 * outline;
    if (limit > 0 && style.overflow == TextOverflow::Shrink) {
        // A first guess in proportion, then a point at a time (glyphs do not scale exactly).
        for (int widest = widestLine(font, lines); size > 1 && widest > limit;
             widest = widestLine(font, lines)) {
            size = std::clamp(size * limit / widest, 1, size - 1);
            TTF_Font* smaller = cachedFont(path, size, 0);
            if (!smaller)
                break;
            font = smaller;
        }
    } else if (limit > 0) {
        for (std::string& line : lines)
            if (textWidth(font, line) > limit)
                line = cutToWidth(font, line, limit);
    }
    TTF_Font* outlineFont = outline > 0 ? cachedFont(path, size, outline) : nullptr;
    if (outline > 0 && !outlineFont) {
        log("rasterizeText: cannot open font '%s'", style.fontFile.c_str());
        return false;
    }

    std::vector<int> lineWidths;
    int widest = 0;
    for (const std::string& line : lines) {
        lineWidths.push_back(textWidth(font, line));
        widest = std::max(widest, lineWidths.back());
    }
    int lineSkip = TTF_FontLineSkip(font);
    int textHeight = lineSkip * static_cast<int>(lines.size() - 1) + TTF_FontHeight(font) + 2 * outline;
    width = boxWidth > 0 ? boxWidth : (widest > 0 ? widest + 2 * outline : 0);
    height = boxHeight > 0 ? boxHeight : textHeight;

    canvas.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    int top = style.vAlign == TextVAlignment::Top      ? 0
              : style.vAlign == TextVAlignment::Center ? (height - textHeight) / 2
                                                       : height - textHeight;
    for (size_t i = 0; i < lines.size(); ++i, top += lineSkip) {
        if (lines[i].empty())
            continue;
        int inkWidth = lineWidths[i] + 2 * outline;
        int left = style.hAlign == TextHAlignment::Left     ? 0
                   : style.hAlign == TextHAlignment::Center ? (width - inkWidth) / 2
                                                            : width - inkWidth;
        if (outlineFont)
            renderLine(outlineFont, lines[i], style.outlineColor, canvas, width, height, left, top);
        else if (lines.size() == 1 && // one line: nothing else on the canvas for the glyph cells to cover
                 composeCachedLine(font, lines[i], lineWidths[i], style.color, canvas, width, height, left,
                                   top))
            continue;
        renderLine(font, lines[i], style.color, canvas, width, height, left + outline, top + outline);
    }
    return true;
}

} // namespace

Texture2D* rasterizeText(const std::string& utf8, const TextStyle& style)
{
    std::vector<uint8_t> canvas;
    int width = 0, height = 0;
    if (!rasterizePixels(utf8, style, canvas, width, height))
        return nullptr;
    return Texture2D::createWithPixels(std::move(canvas), width, height);
}

bool rasterizeText(const std::string& utf8, const TextStyle& style, Texture2D& into)
{
    std::vector<uint8_t> canvas;
    int width = 0, height = 0;
    return rasterizePixels(utf8, style, canvas, width, height) &&
           into.replacePixels(std::move(canvas), width, height);
}

void closeCachedFonts()
{
    cachedGlyphs().clear();
    for (auto& [key, font] : openFonts())
        TTF_CloseFont(font);
    openFonts().clear();
}

} // namespace engine
