#include "Painter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace assets {

namespace {

constexpr int kBorder = 2;
constexpr int kSmallestPoints = 6;
// The shade along the bottom inside the border: its height (a share of the picture's) and darkness.
constexpr int kShadeDivisor = 8;
constexpr int kShadePercent = 85;
// The file name: a strip along the bottom, this tall at most, in a quiet colour.
constexpr int kCaptionPoints = 11;
constexpr int kQuietInkPercent = 45;

SDL_Surface* blankSurface(int width, int height)
{
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        throw std::runtime_error(std::string("cannot create a surface: ") + SDL_GetError());
    SDL_FillRect(surface, nullptr, 0);
    return surface;
}

void putPixel(SDL_Surface* surface, int x, int y, SDL_Color c)
{
    auto* row = static_cast<Uint8*>(surface->pixels) + y * surface->pitch;
    Uint8* p = row + x * 4;
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
}

SDL_Color opaque(Colour c)
{
    return {c.r, c.g, c.b, 255};
}

SDL_Color darker(Colour c)
{
    auto scale = [](unsigned char v) { return static_cast<Uint8>(v * 6 / 10); };
    return {scale(c.r), scale(c.g), scale(c.b), 255};
}

SDL_Color scaled(SDL_Color c, int percent)
{
    auto scale = [percent](Uint8 v) { return static_cast<Uint8>(std::min(255, v * percent / 100)); };
    return {scale(c.r), scale(c.g), scale(c.b), c.a};
}

// Text stays readable on light and dark fills alike.
SDL_Color textColour(Colour c)
{
    int luma = (c.r * 299 + c.g * 587 + c.b * 114) / 1000;
    return luma > 140 ? SDL_Color{20, 20, 20, 255} : SDL_Color{250, 250, 250, 255};
}

// The file name's colour: part of the way from the fill towards the text colour, so that it
// can be read up close and stays out of the way of whatever the game writes on the picture.
SDL_Color quietColour(Colour fill)
{
    SDL_Color ink = textColour(fill);
    auto mix = [](Uint8 from, Uint8 to) {
        return static_cast<Uint8>(from + (to - from) * kQuietInkPercent / 100);
    };
    return {mix(fill.r, ink.r), mix(fill.g, ink.g), mix(fill.b, ink.b), 255};
}

// Distance inside the shape's outline: negative outside, 0..1 on the border band's
// first pixel, growing inwards. Rounded corners and ellipses are sampled at pixel centres.
double insideDistance(Shape shape, int x, int y, int w, int h)
{
    double px = x + 0.5, py = y + 0.5;
    double edge = std::min({px, py, w - px, h - py});
    if (shape == Shape::Rect || shape == Shape::Frame)
        return edge;
    if (shape == Shape::Circle) {
        double rx = w / 2.0, ry = h / 2.0;
        double nx = (px - rx) / rx, ny = (py - ry) / ry;
        double radial = 1.0 - std::sqrt(nx * nx + ny * ny);
        return radial * std::min(rx, ry);
    }
    double radius = std::min(w, h) / 5.0;
    double cx = std::clamp(px, radius, w - radius), cy = std::clamp(py, radius, h - radius);
    double corner = radius - std::hypot(px - cx, py - cy);
    return std::min(corner, edge);
}

} // namespace

Painter::Painter(const std::string& fontPath)
{
    if (!TTF_WasInit() && TTF_Init() != 0)
        throw std::runtime_error(std::string("cannot start SDL_ttf: ") + TTF_GetError());
    m_font = TTF_OpenFont(fontPath.c_str(), 12);
    if (!m_font)
        throw std::runtime_error("cannot open the font " + fontPath + ": " + TTF_GetError());
}

Painter::~Painter()
{
    TTF_CloseFont(m_font);
}

void Painter::fillShape(SDL_Surface* surface, const Picture& picture)
{
    SDL_Color fill = opaque(picture.colour), border = darker(picture.colour);
    // A frame is a thick coloured ring whose middle stays see-through (what a slot frame is).
    int ring = std::max(kBorder + 2, std::min(picture.width, picture.height) / 10);
    // Flat shapes get a darker band along the bottom, as if lit from above; a frame stays flat.
    SDL_Color shade = scaled(fill, kShadePercent);
    int shadeFrom = picture.shape == Shape::Frame
                        ? picture.height
                        : picture.height - kBorder - std::max(kBorder, picture.height / kShadeDivisor);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            double d = insideDistance(picture.shape, x, y, picture.width, picture.height);
            if (d <= 0)
                continue;
            bool onBorder =
                d <= kBorder || (picture.shape == Shape::Frame && d > ring && d <= ring + kBorder);
            if (picture.shape == Shape::Frame && d > ring + kBorder)
                continue;
            putPixel(surface, x, y, onBorder ? border : y >= shadeFrom ? shade : fill);
        }
    }
}

void Painter::writeFitted(SDL_Surface* surface, const std::string& text, SDL_Rect box, int maxPoints,
                          SDL_Color colour, Placement placement)
{
    if (text.empty() || box.w <= 0 || box.h <= 0)
        return;
    // Whole words on one line first; breaking lines only when even the smallest size is too wide.
    SDL_Surface* rendered = nullptr;
    for (bool wrapped : {false, true}) {
        for (int points = std::max(maxPoints, kSmallestPoints); points >= kSmallestPoints && !rendered;
             --points) {
            TTF_SetFontSize(m_font, points);
            rendered = wrapped ? TTF_RenderUTF8_Blended_Wrapped(m_font, text.c_str(), colour,
                                                                static_cast<Uint32>(box.w))
                               : TTF_RenderUTF8_Blended(m_font, text.c_str(), colour);
            bool fits = rendered && rendered->w <= box.w && rendered->h <= box.h;
            if (!fits && !(wrapped && points == kSmallestPoints)) {
                SDL_FreeSurface(rendered);
                rendered = nullptr;
            }
        }
        if (rendered)
            break;
    }
    if (!rendered)
        return; // nothing drawable (a picture too small for any text); the shape alone remains
    SDL_Rect at{box.x + (box.w - rendered->w) / 2, box.y + (box.h - rendered->h) / 2, rendered->w,
                rendered->h};
    if (placement == Placement::BottomLeft)
        at = {box.x, box.y + box.h - rendered->h, rendered->w, rendered->h};
    SDL_SetSurfaceBlendMode(rendered, SDL_BLENDMODE_BLEND);
    SDL_SetClipRect(surface, &box);
    SDL_BlitSurface(rendered, nullptr, surface, &at);
    SDL_SetClipRect(surface, nullptr);
    SDL_FreeSurface(rendered);
}

SDL_Surface* Painter::paint(const Picture& picture, const std::string& caption)
{
    SDL_Surface* surface = blankSurface(picture.width, picture.height);
    fillShape(surface, picture);
    int inset = kBorder + 1;
    SDL_Rect inner{inset, inset, picture.width - 2 * inset, picture.height - 2 * inset};
    if (picture.shape == Shape::Circle) // the square inside the ellipse
        inner = {picture.width * 15 / 100, picture.height * 15 / 100, picture.width * 70 / 100,
                 picture.height * 70 / 100};
    // The name goes small into the bottom-left corner; the label, what the picture says
    // to the player, takes the middle above it.
    if (picture.shape == Shape::Rounded) { // clear of the rounded corners
        int clear = std::min(picture.width, picture.height) * 3 / 50;
        inner = {inner.x + clear, inner.y + clear, inner.w - 2 * clear, inner.h - 2 * clear};
    }
    int strip = std::min(kCaptionPoints + 3, std::max(kSmallestPoints + 2, inner.h / 4));
    SDL_Rect corner{inner.x, inner.y + inner.h - strip, inner.w, strip};
    SDL_Rect upper{inner.x, inner.y, inner.w, inner.h - strip};
    if (!picture.label.empty()) {
        SDL_Color ink = picture.shape == Shape::Frame ? darker(picture.colour) : textColour(picture.colour);
        writeFitted(surface, picture.label, upper, std::min(40, upper.h * 3 / 4), ink, Placement::Centre);
    }
    writeFitted(surface, caption, corner, strip - 3, quietColour(picture.colour), Placement::BottomLeft);
    return surface;
}

SDL_Surface* Painter::paintCharMap(const CharMap& map)
{
    SDL_Surface* surface = blankSurface(map.cellWidth * map.count, map.cellHeight);
    SDL_Color ink = opaque(map.colour), edge = darker(map.colour);
    for (int i = 0; i < map.count; ++i) {
        const char glyph[2] = {static_cast<char>(map.first + i), '\0'};
        SDL_Rect cell{i * map.cellWidth, 0, map.cellWidth, map.cellHeight};
        // A darker shadow one pixel down-right, then the glyph: same box size, same point size.
        SDL_Rect box{cell.x + 1, cell.y + 1, cell.w - 3, cell.h - 3};
        SDL_Rect shadow{box.x + 1, box.y + 1, box.w, box.h};
        writeFitted(surface, glyph, shadow, map.cellHeight, edge, Placement::Centre);
        writeFitted(surface, glyph, box, map.cellHeight, ink, Placement::Centre);
    }
    return surface;
}

SDL_Surface* turnedClockwise(SDL_Surface* surface)
{
    SDL_Surface* turned = blankSurface(surface->h, surface->w);
    for (int y = 0; y < surface->h; ++y) {
        const auto* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < surface->w; ++x) {
            // Upright (x, y) lands at (h - 1 - y, x): the top-left corner goes to the top-right.
            auto* target = static_cast<Uint8*>(turned->pixels) + x * turned->pitch + (surface->h - 1 - y) * 4;
            std::copy_n(row + x * 4, 4, target);
        }
    }
    return turned;
}

} // namespace assets
