#include "Painter.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <librsvg/rsvg.h>
#include <memory>
#include <stdexcept>

namespace assets {

namespace {

constexpr int kBorder = 2;
constexpr int kSmallestPoints = 6;
// The shade along the bottom of a flat picture: its height (a share of the picture's) and darkness.
constexpr int kShadeDivisor = 8;
constexpr int kShadePercent = 85;
constexpr double kPi = 3.14159265358979323846;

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

// The colour with each channel times `factor`, towards white when above 1 (so light stays light).
SDL_Color shaded(Colour c, double factor)
{
    auto channel = [factor](unsigned char v) {
        double out = factor <= 1 ? v * factor : v + (255 - v) * (factor - 1);
        return static_cast<Uint8>(std::clamp(out, 0.0, 255.0));
    };
    return {channel(c.r), channel(c.g), channel(c.b), 255};
}

SDL_Color darker(Colour c)
{
    return shaded(c, 0.6);
}

SDL_Color scaled(SDL_Color c, int percent)
{
    auto scale = [percent](Uint8 v) { return static_cast<Uint8>(std::min(255, v * percent / 100)); };
    return {scale(c.r), scale(c.g), scale(c.b), c.a};
}

Colour asColour(SDL_Color c)
{
    return {c.r, c.g, c.b};
}

// Text stays readable on light and dark fills alike.
SDL_Color textColour(Colour c)
{
    int luma = (c.r * 299 + c.g * 587 + c.b * 114) / 1000;
    return luma > 140 ? SDL_Color{20, 20, 20, 255} : SDL_Color{250, 250, 250, 255};
}

void source(cairo_t* cr, SDL_Color c, double alpha = 1)
{
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

void stop(cairo_pattern_t* pattern, double at, SDL_Color c, double alpha = 1)
{
    cairo_pattern_add_color_stop_rgba(pattern, at, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

// The outline of `shape` inside the box, as a path.
void outline(cairo_t* cr, Shape shape, double x, double y, double w, double h)
{
    cairo_new_path(cr);
    if (shape == Shape::Circle) {
        cairo_save(cr);
        cairo_translate(cr, x + w / 2, y + h / 2);
        cairo_scale(cr, w / 2, h / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
        cairo_restore(cr);
        return;
    }
    if (shape != Shape::Rounded) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    double r = std::min(w, h) / 5;
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// A top-to-bottom gradient of the fill: lit above, in shadow below.
void litFill(cairo_t* cr, Colour c, double y, double h, double light, double dark)
{
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, y, 0, y + h);
    stop(gradient, 0, shaded(c, light));
    stop(gradient, 0.5, opaque(c));
    stop(gradient, 1, shaded(c, dark));
    cairo_set_source(cr, gradient);
    cairo_pattern_destroy(gradient);
}

using CairoSurface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using CairoContext = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Cairo's premultiplied native-endian ARGB into straight RGBA.
SDL_Surface* fromCairo(cairo_surface_t* image)
{
    cairo_surface_flush(image);
    int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    SDL_Surface* out = blankSurface(w, h);
    const unsigned char* data = cairo_image_surface_get_data(image);
    int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t argb = row[x];
            Uint8 a = argb >> 24;
            auto straight = [a](uint32_t v) {
                return static_cast<Uint8>(a ? std::min(255u, (v * 255 + a / 2) / a) : 0);
            };
            putPixel(out, x, y,
                     {straight((argb >> 16) & 255), straight((argb >> 8) & 255), straight(argb & 255), a});
        }
    }
    return out;
}

// Straight RGBA into a cairo image (for text painted turned).
CairoSurface toCairo(SDL_Surface* rgba)
{
    CairoSurface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rgba->w, rgba->h),
                       &cairo_surface_destroy);
    unsigned char* data = cairo_image_surface_get_data(image.get());
    int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < rgba->h; ++y) {
        const auto* from = static_cast<const Uint8*>(rgba->pixels) + y * rgba->pitch;
        auto* to = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < rgba->w; ++x) {
            const Uint8* p = from + x * 4;
            auto pre = [&](Uint8 v) { return static_cast<uint32_t>((v * p[3] + 127) / 255); };
            to[x] = (static_cast<uint32_t>(p[3]) << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    }
    cairo_surface_mark_dirty(image.get());
    return image;
}

std::string hex(SDL_Color c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// A sector of a wheel: "ICON|TEXT", either part may be empty.
std::pair<std::string, std::string> sectorParts(const std::string& sector)
{
    size_t bar = sector.find('|');
    if (bar == std::string::npos)
        return {"", sector};
    return {sector.substr(0, bar), sector.substr(bar + 1)};
}

} // namespace

Painter::Painter(const std::string& fontPath, const IconSet& icons) : m_icons(icons)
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

void Painter::drawIcon(cairo_t* cr, const std::string& name, SDL_Color colour, double alpha, double x,
                       double y, double side, double degrees)
{
    if (name.empty() || side < 1)
        return;
    const std::string svg = m_icons.svg(name, hex(colour));
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (!handle) {
        std::string why = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("icon \"" + name + "\" cannot be read: " + why);
    }
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, degrees * kPi / 180);
    cairo_push_group(cr);
    RsvgRectangle viewport{-side / 2, -side / 2, side, side};
    bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    g_object_unref(handle);
    if (!drawn) {
        std::string why = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("icon \"" + name + "\" cannot be drawn: " + why);
    }
}

void Painter::paintFlat(SDL_Surface* surface, const Picture& picture)
{
    SDL_Color fill = opaque(picture.colour), border = darker(picture.colour);
    // A frame is a thick coloured ring whose middle stays see-through (what a slot frame is).
    int ring = std::max(kBorder + 2, std::min(picture.width, picture.height) / 10);
    SDL_Color shade = scaled(fill, kShadePercent);
    int shadeFrom = picture.shape == Shape::Frame
                        ? picture.height
                        : picture.height - kBorder - std::max(kBorder, picture.height / kShadeDivisor);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            double px = x + 0.5, py = y + 0.5, w = picture.width, h = picture.height;
            double d = std::min({px, py, w - px, h - py});
            if (picture.shape == Shape::Circle) {
                double nx = (px - w / 2) / (w / 2), ny = (py - h / 2) / (h / 2);
                d = (1.0 - std::sqrt(nx * nx + ny * ny)) * std::min(w, h) / 2;
            } else if (picture.shape == Shape::Rounded) {
                double radius = std::min(w, h) / 5.0;
                double cx = std::clamp(px, radius, w - radius), cy = std::clamp(py, radius, h - radius);
                d = std::min(d, radius - std::hypot(px - cx, py - cy));
            }
            if (d <= 0 || (picture.shape == Shape::Frame && d > ring + kBorder))
                continue;
            bool onBorder = d <= kBorder || (picture.shape == Shape::Frame && d > ring);
            putPixel(surface, x, y, onBorder ? border : y >= shadeFrom ? shade : fill);
        }
    }
}

void Painter::paintButton(cairo_t* cr, const Picture& p, SDL_Rect& labelBox)
{
    const double w = p.width, h = p.height;
    const double drop = std::max(2.0, h / 14);
    const double faceH = h - drop - 1;
    // The shadow the face casts, then the face lit from above, its rim and its gloss.
    outline(cr, p.shape, 1, 1 + drop, w - 2, faceH);
    source(cr, shaded(p.colour, 0.3), 0.6);
    cairo_fill(cr);
    outline(cr, p.shape, 0.75, 0.75, w - 1.5, faceH);
    litFill(cr, p.colour, 0, faceH, 1.45, 0.7);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.5);
    source(cr, shaded(p.colour, 0.45));
    cairo_stroke(cr);
    cairo_save(cr);
    outline(cr, p.shape, 2.5, 2.5, w - 5, faceH - 4);
    cairo_clip(cr);
    cairo_pattern_t* gloss = cairo_pattern_create_linear(0, 0, 0, faceH * 0.5);
    cairo_pattern_add_color_stop_rgba(gloss, 0, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(gloss, 1, 1, 1, 1, 0.0);
    cairo_set_source(cr, gloss);
    cairo_rectangle(cr, 0, 0, w, faceH * 0.5);
    cairo_fill(cr);
    cairo_pattern_destroy(gloss);
    cairo_restore(cr);

    // Inside the face: the label alone, the icon alone, the icon left of a wide label, or above a tall one.
    const double inset = p.shape == Shape::Circle ? std::min(w, faceH) * 0.16 : std::min(w, faceH) * 0.1 + 2;
    SDL_Rect inner{static_cast<int>(inset), static_cast<int>(inset * 0.8), static_cast<int>(w - 2 * inset),
                   static_cast<int>(faceH - 1.6 * inset)};
    if (p.labelFrom > 0) {
        // A sunken well left of the label, where the game writes a number of its own.
        const double wellEnd = w * p.labelFrom - 2;
        outline(cr, Shape::Rounded, inner.x - inset / 2, inner.y, wellEnd - inner.x + inset / 2, inner.h);
        source(cr, shaded(p.colour, 0.35), 0.85);
        cairo_fill(cr);
        const int from = static_cast<int>(w * p.labelFrom);
        inner = {from, inner.y, inner.x + inner.w - from, inner.h};
    }
    labelBox = inner;
    if (p.icon.empty())
        return;
    const SDL_Color ink = opaque(p.ink);
    const SDL_Color shadow = shaded(p.colour, 0.3);
    auto icon = [&](double x, double y, double side) {
        drawIcon(cr, p.icon, shadow, 0.6, x + 1.5, y + 1.5, side, p.turn);
        drawIcon(cr, p.icon, ink, 1, x, y, side, p.turn);
    };
    if (p.label.empty()) {
        double side = std::min(inner.w, inner.h) * (p.iconScale > 0 ? p.iconScale : 1.0);
        icon(inner.x + inner.w / 2.0, inner.y + inner.h / 2.0, side);
    } else if (inner.w >= 2 * inner.h) {
        double side = inner.h * (p.iconScale > 0 ? p.iconScale : 0.95);
        icon(inner.x + side / 2, inner.y + inner.h / 2.0, side);
        labelBox = {inner.x + static_cast<int>(side) + 2, inner.y, inner.w - static_cast<int>(side) - 2,
                    inner.h};
    } else {
        double side = inner.h * (p.iconScale > 0 ? p.iconScale : 0.56);
        icon(inner.x + inner.w / 2.0, inner.y + side / 2, side);
        labelBox = {inner.x, inner.y + static_cast<int>(side), inner.w, inner.h - static_cast<int>(side)};
    }
}

void Painter::paintPanel(cairo_t* cr, const Picture& p)
{
    const double w = p.width, h = p.height;
    const double drop = std::clamp(std::min(w, h) / 40, 2.0, 6.0);
    const double rim = std::clamp(std::min(w, h) / 30, 2.0, 8.0);
    const SDL_Color trim = shaded({200, 160, 96}, 0.9);
    if (p.shape == Shape::Frame) {
        // A bevelled ring around a see-through middle: the piece of the screen it frames shows through.
        double ring = std::max(6.0, std::min(w, h) / 10);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_rectangle(cr, ring, ring, w - 2 * ring, h - 2 * ring);
        litFill(cr, p.colour, 0, h, 1.35, 0.65);
        cairo_fill(cr);
        cairo_set_line_width(cr, 2);
        source(cr, shaded(p.colour, 1.5), 0.8);
        cairo_rectangle(cr, 1, 1, w - 2, h - 2);
        cairo_stroke(cr);
        source(cr, shaded(p.colour, 0.35));
        cairo_rectangle(cr, ring - 1, ring - 1, w - 2 * ring + 2, h - 2 * ring + 2);
        cairo_stroke(cr);
        source(cr, {0, 0, 0, 255}, 0.35);
        cairo_rectangle(cr, ring + 1.5, ring + 1.5, w - 2 * ring - 3, h - 2 * ring - 3);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        return;
    }
    const Shape shape = p.shape == Shape::Rect ? Shape::Rect : p.shape;
    outline(cr, shape, drop, drop, w - drop, h - drop);
    source(cr, {0, 0, 0, 255}, 0.45);
    cairo_fill(cr);
    outline(cr, shape, rim / 2, rim / 2, w - drop - rim, h - drop - rim);
    litFill(cr, p.colour, 0, h, 1.25, 0.7);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, rim);
    source(cr, p.colour.r + p.colour.g + p.colour.b > 600 ? shaded(p.colour, 0.55) : trim);
    cairo_stroke(cr);
    outline(cr, shape, rim * 1.3, rim * 1.3, w - drop - rim * 2.6, h - drop - rim * 2.6);
    cairo_set_line_width(cr, 1);
    source(cr, {255, 255, 255, 255}, 0.18);
    cairo_stroke(cr);
    if (p.icon.empty())
        return;
    if (p.iconLeft) {
        double side = (h - drop) * (p.iconScale > 0 ? p.iconScale : 0.72);
        drawIcon(cr, p.icon, {0, 0, 0, 255}, 0.5, rim + side / 2 + 2, (h - drop) / 2 + 1.5, side, p.turn);
        drawIcon(cr, p.icon, opaque(p.ink), 1, rim + side / 2 + 1, (h - drop) / 2, side, p.turn);
        return;
    }
    double side = std::min(w, h) * (p.iconScale > 0 ? p.iconScale : 0.6);
    drawIcon(cr, p.icon, opaque(p.ink), 0.16, w / 2, h / 2, side, p.turn);
}

void Painter::paintTile(cairo_t* cr, const Picture& p)
{
    const double w = p.width, h = p.height;
    const Shape shape = p.shape == Shape::Circle ? Shape::Circle : Shape::Rounded;
    outline(cr, shape, 1, 1, w - 2, h - 2);
    cairo_pattern_t* glow =
        cairo_pattern_create_radial(w / 2, h * 0.42, 0, w / 2, h / 2, std::max(w, h) * 0.7);
    stop(glow, 0, shaded(p.colour, 1.5));
    stop(glow, 0.55, opaque(p.colour));
    stop(glow, 1, shaded(p.colour, 0.4));
    cairo_set_source(cr, glow);
    cairo_pattern_destroy(glow);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, std::max(2.0, std::min(w, h) / 28));
    source(cr, shaded(p.colour, 0.35));
    cairo_stroke(cr);
    outline(cr, shape, 3.5, 3.5, w - 7, h - 7);
    cairo_set_line_width(cr, 1);
    source(cr, {255, 255, 255, 255}, 0.3);
    cairo_stroke(cr);
    double side = std::min(w, h) * (p.iconScale > 0 ? p.iconScale : 0.72);
    drawIcon(cr, p.icon, {0, 0, 0, 255}, 0.45, w / 2 + side / 40 + 1, h / 2 + side / 40 + 1, side, p.turn);
    drawIcon(cr, p.icon, opaque(p.ink), 1, w / 2, h / 2, side, p.turn);
}

void Painter::paintGlow(cairo_t* cr, const Picture& p)
{
    const double w = p.width, h = p.height;
    cairo_save(cr);
    cairo_translate(cr, w / 2, h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_pattern_t* halo = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
    stop(halo, 0, opaque(p.colour), 0.9);
    stop(halo, 0.35, opaque(p.colour), 0.55);
    stop(halo, 1, opaque(p.colour), 0);
    cairo_set_source(cr, halo);
    cairo_pattern_destroy(halo);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_restore(cr);
    double side = std::min(w, h) * (p.iconScale > 0 ? p.iconScale : 0.7);
    drawIcon(cr, p.icon, shaded(p.colour, 0.35), 0.5, w / 2 + 2, h / 2 + 2, side, p.turn);
    drawIcon(cr, p.icon, opaque(p.ink), 1, w / 2, h / 2, side, p.turn);
}

void Painter::paintWheel(cairo_t* cr, const Picture& p)
{
    const double w = p.width, h = p.height, cx = w / 2, cy = h / 2;
    const double radius = std::min(w, h) / 2 - 1;
    const double rim = radius * 0.07;
    const size_t count = p.sectors.size();
    const double span = 2 * kPi / static_cast<double>(count);
    // Sector k is centred k sectors anticlockwise from the top, as the game turns the wheel.
    for (size_t k = 0; k < count; ++k) {
        double centre = -kPi / 2 - static_cast<double>(k) * span;
        cairo_move_to(cr, cx, cy);
        cairo_arc(cr, cx, cy, radius - rim, centre - span / 2, centre + span / 2);
        cairo_close_path(cr);
        cairo_pattern_t* fill = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
        Colour tone = k % 2 == 0 ? p.colour : asColour(shaded(p.colour, 0.62));
        stop(fill, 0, shaded(tone, 1.35));
        stop(fill, 1, shaded(tone, 0.85));
        cairo_set_source(cr, fill);
        cairo_pattern_destroy(fill);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 2);
        source(cr, shaded(p.colour, 0.3));
        cairo_stroke(cr);
    }
    cairo_arc(cr, cx, cy, radius - rim / 2, 0, 2 * kPi);
    cairo_set_line_width(cr, rim);
    source(cr, {214, 170, 70, 255});
    cairo_stroke(cr);
    for (size_t k = 0; k < count; ++k) { // a peg between two sectors
        double between = -kPi / 2 - (static_cast<double>(k) + 0.5) * span;
        cairo_arc(cr, cx + std::cos(between) * (radius - rim / 2),
                  cy + std::sin(between) * (radius - rim / 2), rim * 0.35, 0, 2 * kPi);
        source(cr, {255, 244, 200, 255});
        cairo_fill(cr);
    }
    // Each sector's icon and text, upright when the sector is at the top.
    const double band = radius * 0.42;
    for (size_t k = 0; k < count; ++k) {
        auto [icon, text] = sectorParts(p.sectors[k]);
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, -static_cast<double>(k) * span);
        const double textWidth = 2 * std::tan(span / 2) * radius * 0.5;
        if (!icon.empty())
            drawIcon(cr, icon, opaque(p.ink), 1, 0, -radius * 0.72, band * 0.42, 0);
        SDL_Surface* label = renderFitted(text, static_cast<int>(textWidth), static_cast<int>(band * 0.3),
                                          {opaque(p.ink), shaded(p.colour, 0.25), 22, true});
        if (label) {
            CairoSurface image = toCairo(label);
            cairo_set_source_surface(cr, image.get(), -label->w / 2.0, -radius * 0.5 - label->h / 2.0);
            cairo_paint(cr);
            SDL_FreeSurface(label);
        }
        cairo_restore(cr);
    }
    cairo_arc(cr, cx, cy, radius * 0.14, 0, 2 * kPi);
    cairo_pattern_t* hub =
        cairo_pattern_create_radial(cx - radius * 0.04, cy - radius * 0.04, 0, cx, cy, radius * 0.14);
    stop(hub, 0, {255, 240, 190, 255});
    stop(hub, 1, {150, 110, 40, 255});
    cairo_set_source(cr, hub);
    cairo_pattern_destroy(hub);
    cairo_fill(cr);
}

void Painter::paintPointer(cairo_t* cr, const Picture& p)
{
    // A needle from a hub at the picture's centre, its tip at the top edge.
    const double w = p.width, h = p.height, cx = w / 2, cy = h / 2;
    const double hub = std::min(w * 0.36, h * 0.2);
    cairo_move_to(cr, cx, 1.5);
    cairo_line_to(cr, cx + hub * 0.95, cy - hub * 0.3);
    cairo_line_to(cr, cx - hub * 0.95, cy - hub * 0.3);
    cairo_close_path(cr);
    cairo_pattern_t* blade = cairo_pattern_create_linear(cx - hub, 0, cx + hub, 0);
    stop(blade, 0, shaded(p.colour, 1.4));
    stop(blade, 0.5, opaque(p.colour));
    stop(blade, 1, shaded(p.colour, 0.55));
    cairo_set_source(cr, blade);
    cairo_pattern_destroy(blade);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.5);
    source(cr, shaded(p.colour, 0.3));
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, hub, 0, 2 * kPi);
    cairo_pattern_t* knob = cairo_pattern_create_radial(cx - hub / 3, cy - hub / 3, 0, cx, cy, hub);
    stop(knob, 0, {255, 240, 190, 255});
    stop(knob, 1, {150, 110, 40, 255});
    cairo_set_source(cr, knob);
    cairo_pattern_destroy(knob);
    cairo_fill_preserve(cr);
    source(cr, {90, 60, 20, 255});
    cairo_stroke(cr);
}

SDL_Surface* Painter::renderFitted(const std::string& text, int width, int height, const TextStyle& style)
{
    if (text.empty() || width <= 0 || height <= 0)
        return nullptr;
    for (bool wrapped : {false, true}) {
        for (int points = std::max(style.maxPoints, kSmallestPoints); points >= kSmallestPoints; --points) {
            TTF_SetFontSize(m_font, points);
            const int edge = style.outlined ? std::max(1, points / 12) : 0;
            auto render = [&](SDL_Color colour) {
                return wrapped ? TTF_RenderUTF8_Blended_Wrapped(
                                     m_font, text.c_str(), colour,
                                     static_cast<Uint32>(std::max(1, width - 2 * edge)))
                               : TTF_RenderUTF8_Blended(m_font, text.c_str(), colour);
            };
            SDL_Surface* body = render(style.fill);
            if (!body)
                continue;
            const bool fits = body->w + 2 * edge <= width && body->h + 2 * edge <= height;
            if (!fits && !(wrapped && points == kSmallestPoints)) {
                SDL_FreeSurface(body);
                continue;
            }
            SDL_Surface* out = blankSurface(body->w + 2 * edge, body->h + 2 * edge);
            if (edge > 0) {
                TTF_SetFontOutline(m_font, edge);
                SDL_Surface* rim = render(style.outline);
                TTF_SetFontOutline(m_font, 0);
                if (rim) {
                    SDL_SetSurfaceBlendMode(rim, SDL_BLENDMODE_BLEND);
                    SDL_BlitSurface(rim, nullptr, out, nullptr);
                    SDL_FreeSurface(rim);
                }
            }
            SDL_Rect at{edge, edge, body->w, body->h};
            SDL_SetSurfaceBlendMode(body, SDL_BLENDMODE_BLEND);
            SDL_BlitSurface(body, nullptr, out, &at);
            SDL_FreeSurface(body);
            return out;
        }
    }
    return nullptr;
}

void Painter::writeFitted(SDL_Surface* surface, const std::string& text, SDL_Rect box, const TextStyle& style)
{
    SDL_Surface* rendered = renderFitted(text, box.w, box.h, style);
    if (!rendered)
        return; // nothing drawable (a picture too small for any text); the shape alone remains
    SDL_Rect at{box.x + (box.w - rendered->w) / 2, box.y + (box.h - rendered->h) / 2, rendered->w,
                rendered->h};
    SDL_SetSurfaceBlendMode(rendered, SDL_BLENDMODE_BLEND);
    SDL_SetClipRect(surface, &box);
    SDL_BlitSurface(rendered, nullptr, surface, &at);
    SDL_SetClipRect(surface, nullptr);
    SDL_FreeSurface(rendered);
}

SDL_Surface* Painter::paint(const Picture& picture)
{
    const int w = picture.width, h = picture.height;
    int inset = kBorder + 1;
    SDL_Rect labelBox{inset, inset, w - 2 * inset, h - 2 * inset};
    if (picture.shape == Shape::Circle) // the square inside the ellipse
        labelBox = {w * 15 / 100, h * 15 / 100, w * 70 / 100, h * 70 / 100};
    SDL_Surface* surface = nullptr;
    if (picture.style == Style::Flat) {
        surface = blankSurface(w, h);
        paintFlat(surface, picture);
        if (!picture.icon.empty()) {
            CairoSurface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), &cairo_surface_destroy);
            CairoContext cr(cairo_create(image.get()), &cairo_destroy);
            drawIcon(cr.get(), picture.icon, opaque(picture.ink), 1, w / 2.0, h / 2.0,
                     std::min(w, h) * (picture.iconScale > 0 ? picture.iconScale : 0.7), picture.turn);
            SDL_Surface* icon = fromCairo(image.get());
            SDL_SetSurfaceBlendMode(icon, SDL_BLENDMODE_BLEND);
            SDL_BlitSurface(icon, nullptr, surface, nullptr);
            SDL_FreeSurface(icon);
        }
    } else {
        CairoSurface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), &cairo_surface_destroy);
        CairoContext cr(cairo_create(image.get()), &cairo_destroy);
        switch (picture.style) {
        case Style::Button:
            paintButton(cr.get(), picture, labelBox);
            break;
        case Style::Panel:
            paintPanel(cr.get(), picture);
            break;
        case Style::Tile:
            paintTile(cr.get(), picture);
            break;
        case Style::Glow:
            paintGlow(cr.get(), picture);
            break;
        case Style::Wheel:
            paintWheel(cr.get(), picture);
            break;
        case Style::Pointer:
            paintPointer(cr.get(), picture);
            break;
        case Style::Flat:
            break;
        }
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error(std::string("cannot draw: ") +
                                     cairo_status_to_string(cairo_status(cr.get())));
        surface = fromCairo(image.get());
    }
    if (!picture.label.empty()) {
        const bool framed = picture.shape == Shape::Frame && picture.style == Style::Flat;
        const bool outlined = picture.style != Style::Flat;
        SDL_Color fill = outlined ? SDL_Color{255, 252, 240, 255}
                                  : (framed ? darker(picture.colour) : textColour(picture.colour));
        int maxPoints = std::min(picture.style == Style::Panel ? 96 : 40, labelBox.h * 3 / 4);
        writeFitted(surface, picture.label, labelBox,
                    {fill, shaded(picture.colour, 0.28), maxPoints, outlined});
    }
    return surface;
}

SDL_Surface* Painter::paintCharMap(const CharMap& map)
{
    SDL_Surface* surface = blankSurface(map.cellWidth * map.count, map.cellHeight);
    for (int i = 0; i < map.count; ++i) {
        const char glyph[2] = {static_cast<char>(map.first + i), '\0'};
        SDL_Rect cell{i * map.cellWidth, 0, map.cellWidth, map.cellHeight};
        writeFitted(surface, glyph, {cell.x + 1, cell.y + 1, cell.w - 2, cell.h - 2},
                    {opaque(map.colour), shaded(map.colour, 0.3), map.cellHeight, true});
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
