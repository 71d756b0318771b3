/*
 * Checks that a pixel buffer matches its stated dimensions, wraps it in an SDL surface without
 * copying, and saves that as a PNG, logging each failure.
 */
#include "engine/render/ImageWriter.h"

#include <SDL2/SDL_image.h>

#include "engine/base/Log.h"

namespace engine {

bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height)
{
    // Four bytes per pixel with no row padding: a 2 x 3 image needs exactly 24. Widening before
    // multiplying avoids int overflow.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        log("writePng: %zu bytes are not a %d x %d RGBA image", rgba.size(), width, height);
        return false;
    }
    // SDL only reads from the surface, so lending it our buffer is safe.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba.data()), width,
                                                              height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        log("writePng: %s", SDL_GetError());
        return false;
    }
    // The result is kept so the surface is freed on either outcome; freeing it leaves the borrowed
    // pixels alone.
    bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    if (!ok)
        log("writePng: cannot write '%s' (%s)", path.c_str(), IMG_GetError());
    return ok;
}

} // namespace engine
