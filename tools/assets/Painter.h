#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <string>

#include "IconSet.h"
#include "Manifest.h"

typedef struct _cairo cairo_t;

namespace assets {

// Draws the placeholder pictures in the look the manifest asks for (see Style): shapes
// with gradients, bevels and shadows drawn with cairo, icons of the Game Icons set
// rasterised by librsvg, and labels written with the game's own font, outlined so they
// read on any fill. No picture carries its file name.
class Painter
{
public:
    // Throws std::runtime_error when the font cannot be opened. `icons` may be empty when
    // no picture names an icon.
    Painter(const std::string& fontPath, const IconSet& icons);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // A new RGBA surface the caller frees. Throws std::runtime_error for an icon the set
    // does not have.
    SDL_Surface* paint(const Picture& picture);
    // One row of equal cells, each holding its character drawn to fill the cell.
    SDL_Surface* paintCharMap(const CharMap& map);

private:
    struct TextStyle
    {
        SDL_Color fill, outline;
        int maxPoints;
        bool outlined;
    };

    void paintFlat(SDL_Surface* surface, const Picture& picture);
    void paintButton(cairo_t* cr, const Picture& picture, SDL_Rect& labelBox);
    void paintPanel(cairo_t* cr, const Picture& picture);
    void paintTile(cairo_t* cr, const Picture& picture);
    void paintGlow(cairo_t* cr, const Picture& picture);
    void paintWheel(cairo_t* cr, const Picture& picture);
    void paintPointer(cairo_t* cr, const Picture& picture);
    // The icon in `colour`, `side` pixels square, centred on (x, y), turned `degrees` clockwise.
    void drawIcon(cairo_t* cr, const std::string& name, SDL_Color colour, double alpha, double x, double y,
                  double side, double degrees);
    // `text` rendered at the largest size up to `maxPoints` that fits `width` × `height`
    // (whole words on one line first, broken lines only when that is too wide); null when
    // nothing fits.
    SDL_Surface* renderFitted(const std::string& text, int width, int height, const TextStyle& style);
    void writeFitted(SDL_Surface* surface, const std::string& text, SDL_Rect box, const TextStyle& style);

    TTF_Font* m_font = nullptr;
    const IconSet& m_icons;
};

// The surface as the picture would show it turned 90° clockwise (how atlases pack turned frames).
SDL_Surface* turnedClockwise(SDL_Surface* surface);

} // namespace assets
