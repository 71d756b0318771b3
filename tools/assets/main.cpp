// anvilcrest-assets MANIFEST OUTPUT_FOLDER [ICON_SET]
// Writes the placeholder art, sounds, font, pages and texts the manifest declares;
// ICON_SET is the Game Icons set (icons.json) its pictures' icons come from.
#include <SDL2/SDL_ttf.h>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "Generator.h"
#include "IconSet.h"
#include "Manifest.h"
#include "OutputFolder.h"
#include "Painter.h"

namespace {

// The names are painted with the font the game itself uses.
std::string paintingFont(const assets::Font& font)
{
    for (const std::string& source : font.sources) {
        if (std::filesystem::is_regular_file(source))
            return source;
    }
    throw std::runtime_error("none of the font sources for " + font.path + " exists (install fonts-nanum)");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s MANIFEST OUTPUT_FOLDER [ICON_SET]\n", argv[0]);
        return 2;
    }
    try {
        assets::Manifest manifest = assets::Manifest::load(argv[1]);
        assets::IconSet icons;
        if (manifest.usesIcons()) {
            if (argc != 4)
                throw std::runtime_error(
                    "the manifest draws icons: give the Game Icons set (icons.json) too");
            icons = assets::IconSet::load(argv[3]);
        }
        assets::OutputFolder folder(argv[2]);
        {
            assets::Painter painter(paintingFont(manifest.font), icons);
            assets::Generator(manifest, folder, painter).run();
        }
        TTF_Quit();
        std::printf("anvilcrest-assets: %d files written, %d user files kept in %s\n", folder.writtenFiles(),
                    folder.keptFiles(), argv[2]);
        return 0;
    } catch (const assets::ManifestError& error) {
        std::fprintf(stderr, "anvilcrest-assets: manifest %s\n", error.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "anvilcrest-assets: %s\n", error.what());
    }
    return 1;
}
