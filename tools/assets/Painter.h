#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <string>

#include "Manifest.h"

namespace assets {

// Draws placeholder pictures: a flat shape with a 2-pixel darker border and a shade
// along its bottom, its label (what the picture says to the player) in the middle and
// its own file name small in the bottom-left corner, in a colour close to the fill: a
// screen made of placeholders still says which file goes where, without printing the
// name through the game's own text.
class Painter
{
public:
    // Throws std::runtime_error when the font cannot be opened.
    explicit Painter(const std::string& fontPath);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // A new RGBA surface the caller frees; `caption` is the name written small in the corner.
    SDL_Surface* paint(const Picture& picture, const std::string& caption);
    // One row of equal cells, each holding its character drawn to fill the cell.
    SDL_Surface* paintCharMap(const CharMap& map);

private:
    enum class Placement
    {
        Centre,
        BottomLeft
    };

    void fillShape(SDL_Surface* surface, const Picture& picture);
    // Writes `text` in `box` (centred, or in its bottom-left corner), at the largest size up
    // to `maxPoints` that fits.
    void writeFitted(SDL_Surface* surface, const std::string& text, SDL_Rect box, int maxPoints,
                     SDL_Color colour, Placement placement);

    TTF_Font* m_font = nullptr;
};

// The surface as the picture would show it turned 90° clockwise (how atlases pack turned frames).
SDL_Surface* turnedClockwise(SDL_Surface* surface);

} // namespace assets
