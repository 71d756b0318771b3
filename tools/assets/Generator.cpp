#include "Generator.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "AtlasLayout.h"
#include "Markup.h"
#include "Plist.h"
#include "SoundWriter.h"

namespace assets {

namespace {

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

SurfacePtr owned(SDL_Surface* surface)
{
    return SurfacePtr(surface, &SDL_FreeSurface);
}

} // namespace

Generator::Generator(const Manifest& manifest, OutputFolder& folder, Painter& painter)
    : m_manifest(manifest), m_folder(folder), m_painter(painter)
{
}

bool Generator::claim(const std::string& path)
{
    if (m_folder.mayWrite(path))
        return true;
    m_folder.noteKept();
    return false;
}

void Generator::run()
{
    writeFont(m_manifest.font);
    for (const Picture& image : m_manifest.images)
        writeImage(image);
    for (const Atlas& atlas : m_manifest.atlases)
        writeAtlas(atlas);
    for (const CharMap& map : m_manifest.charMaps)
        writeCharMap(map);
    for (const Sound& sound : m_manifest.sounds)
        writeSound(sound);
    for (const Page& page : m_manifest.pages)
        writePage(page);
    for (const Text& text : m_manifest.texts)
        writeText(text);
    m_folder.saveStamp();
}

void Generator::writeImage(const Picture& image)
{
    if (!claim(image.name))
        return;
    SurfacePtr surface = owned(paint(image));
    m_folder.writePng(image.name, surface.get());
}

void Generator::writeAtlas(const Atlas& atlas)
{
    // A plist and its sheet only make sense together: a user's half keeps both halves.
    bool plistFree = claim(atlas.plist), sheetFree = claim(atlas.sheet);
    if (!plistFree || !sheetFree) {
        m_folder.carryOver(plistFree ? atlas.plist : atlas.sheet);
        return;
    }
    AtlasLayout layout = AtlasLayout::pack(atlas.frames);
    SurfacePtr sheet = owned(SDL_CreateRGBSurfaceWithFormat(0, layout.sheetWidth(), layout.sheetHeight(), 32,
                                                            SDL_PIXELFORMAT_RGBA32));
    if (!sheet)
        throw std::runtime_error(std::string("cannot create a surface: ") + SDL_GetError());
    SDL_FillRect(sheet.get(), nullptr, 0);
    for (size_t i = 0; i < atlas.frames.size(); ++i) {
        const Picture& frame = atlas.frames[i];
        SurfacePtr upright = owned(paint(frame));
        SurfacePtr placed = frame.rotated ? owned(turnedClockwise(upright.get())) : std::move(upright);
        const AtlasLayout::Place& place = layout.places()[i];
        SDL_Rect target{place.x, place.y, place.width, place.height};
        // Copy the pixels as they are, transparent ones included.
        SDL_SetSurfaceBlendMode(placed.get(), SDL_BLENDMODE_NONE);
        SDL_BlitSurface(placed.get(), nullptr, sheet.get(), &target);
    }
    m_folder.writePng(atlas.sheet, sheet.get());
    m_folder.writeFile(atlas.plist, plistText(atlas, layout));
}

void Generator::writeCharMap(const CharMap& map)
{
    if (!claim(map.path))
        return;
    SurfacePtr surface = owned(m_painter.paintCharMap(map));
    m_folder.writePng(map.path, surface.get());
}

void Generator::writeSound(const Sound& sound)
{
    if (!claim(sound.path))
        return;
    m_folder.writeFile(sound.path, sound.path.ends_with(".mp3") ? mp3Bytes(sound) : wavBytes(sound));
}

void Generator::writePage(const Page& page)
{
    if (!claim(page.path))
        return;
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
         << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         << "<title>" << markupEscaped(page.title) << "</title>\n</head>\n<body>\n"
         << "<h1>" << markupEscaped(page.title) << "</h1>\n";
    for (const std::string& paragraph : page.paragraphs)
        html << "<p>" << markupEscaped(paragraph) << "</p>\n";
    html << "</body>\n</html>\n";
    m_folder.writeFile(page.path, html.str());
}

void Generator::writeText(const Text& text)
{
    if (!claim(text.path))
        return;
    std::string bytes;
    for (const std::string& line : text.lines)
        bytes += line + "\n";
    m_folder.writeFile(text.path, bytes);
}

void Generator::writeFont(const Font& font)
{
    if (!claim(font.path))
        return;
    for (const std::string& source : font.sources) {
        std::ifstream in(source, std::ios::binary);
        if (!in)
            continue;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        m_folder.writeFile(font.path, bytes.str());
        return;
    }
    throw std::runtime_error("none of the font sources for " + font.path + " exists (install fonts-nanum)");
}

} // namespace assets
