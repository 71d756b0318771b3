#pragma once

#include "Manifest.h"
#include "OutputFolder.h"
#include "Painter.h"

namespace assets {

// Writes every entry of the manifest into the output folder, leaving user files alone.
class Generator
{
public:
    Generator(const Manifest& manifest, OutputFolder& folder, Painter& painter);
    virtual ~Generator() = default;

    // Throws std::runtime_error on the first file that cannot be written.
    void run();

protected:
    // A new surface with the picture drawn (the caller frees it).
    virtual SDL_Surface* paint(const Picture& picture) { return m_painter.paint(picture); }

private:
    void writeImage(const Picture& image);
    void writeAtlas(const Atlas& atlas);
    void writeCharMap(const CharMap& map);
    void writeSound(const Sound& sound);
    void writePage(const Page& page);
    void writeText(const Text& text);
    void writeFont(const Font& font);
    // False (and counted as kept) when a user file holds the place.
    bool claim(const std::string& path);

    const Manifest& m_manifest;
    OutputFolder& m_folder;
    Painter& m_painter;
};

} // namespace assets
