#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../engine/render/RenderTestSupport.h"

namespace assettest {

using rendertest::TempDir;

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

struct GeneratorRun
{
    int exitCode = -1; // -1 when the generator did not exit normally (a crash)
    std::string errors;
};

// Runs the real generator program, as the build does.
inline GeneratorRun runGenerator(const std::string& manifest, const std::string& output,
                                 const std::string& scratch)
{
    std::string errorFile = scratch + "/generator-errors.txt";
    std::string command = std::string("'") + ANVIL_ASSETS_TOOL + "' '" + manifest + "' '" + output + "' '" +
                          ANVIL_ICON_SET + "' >/dev/null 2>'" + errorFile + "'";
    int status = std::system(command.c_str());
    GeneratorRun run;
    run.errors = readFile(errorFile);
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// The PNG converted to RGBA32; null when it cannot be read.
inline SurfacePtr loadRgba(const std::string& path)
{
    SurfacePtr loaded(IMG_Load(path.c_str()), &SDL_FreeSurface);
    if (!loaded)
        return SurfacePtr(nullptr, &SDL_FreeSurface);
    return SurfacePtr(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0), &SDL_FreeSurface);
}

struct Rgba
{
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

inline Rgba pixel(const SDL_Surface* surface, int x, int y)
{
    const auto* p = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

inline void PrintTo(const Rgba& c, std::ostream* out)
{
    *out << "rgba(" << c.r << ',' << c.g << ',' << c.b << ',' << c.a << ')';
}

} // namespace assettest
