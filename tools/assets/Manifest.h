#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace assets {

// A bad manifest: the message names the entry ("images[3] \"Images/x.png\": ...").
class ManifestError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Colour
{
    unsigned char r = 0, g = 0, b = 0;
};

enum class Shape
{
    Rect,
    Rounded,
    Circle,
    Frame
};

// One flat picture: a file of its own or a frame of an atlas.
struct Picture
{
    std::string name; // file path, or frame name inside an atlas
    int width = 0, height = 0;
    Colour colour;
    Shape shape = Shape::Rect;
    std::string label;    // extra caption drawn above the name; may be empty
    bool rotated = false; // atlas frames only: packed turned 90° clockwise
};

struct Atlas
{
    std::string plist, sheet;
    std::vector<Picture> frames;
};

// A row of equal cells, one character each, starting at `first` (what LabelAtlas reads).
struct CharMap
{
    std::string path;
    int cellWidth = 0, cellHeight = 0;
    char first = '0';
    int count = 0;
    Colour colour;
};

// Tones played one after the other, the whole lasting `seconds`. Paths ending
// in .mp3 become MPEG audio (the audio engine picks the decoder by extension).
struct Sound
{
    std::string path;
    double seconds = 0;
    std::vector<double> tones;
};

struct Page
{
    std::string path, title;
    std::vector<std::string> paragraphs;
};

struct Font
{
    std::string path;
    std::vector<std::string> sources; // absolute paths, the first that exists is copied
};

// Everything the asset folder holds, as declared in data/assets/manifest.json.
// Numbered series ("Images/npc/%d.png" over ranges) are expanded into `images`.
class Manifest
{
public:
    // Throws ManifestError for unreadable JSON or any bad entry.
    static Manifest load(const std::string& path);
    static Manifest parse(const std::string& json);

    // Every file the generator writes, relative to the output folder.
    std::vector<std::string> outputPaths() const;

    Font font;
    std::vector<Picture> images;
    std::vector<Atlas> atlases;
    std::vector<CharMap> charMaps;
    std::vector<Sound> sounds;
    std::vector<Page> pages;
};

} // namespace assets
