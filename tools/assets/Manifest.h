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

// How a picture is drawn (its shape gives the outline):
//   flat    a plain fill with a darker border and a shade along the bottom;
//   button  a raised face lit from above with a drop shadow: its icon, then its label;
//   panel   a raised board with a bevelled border (a window, a popup, a row);
//   tile    a framed square with a glow behind its icon (items, portraits, monsters);
//   glow    no background: the icon over a soft halo (effects);
//   wheel   a disc of equal sectors, each with its text from `sectors`;
//   pointer a pointer aimed downwards, with a bevel.
enum class Style
{
    Flat,
    Button,
    Panel,
    Tile,
    Glow,
    Wheel,
    Pointer
};

// One picture: a file of its own or a frame of an atlas. Nothing of its name is drawn.
struct Picture
{
    std::string name; // file path, or frame name inside an atlas
    int width = 0, height = 0;
    Colour colour;
    Shape shape = Shape::Rect;
    Style style = Style::Flat;
    std::string label;         // what the picture says to the player; may be empty
    std::string icon;          // a Game Icons name; may be empty
    Colour ink{250, 246, 235}; // the icon's colour
    double iconScale = 0;      // the icon's side as a share of the shorter side (0: the style's)
    double turn = 0;           // the icon turned clockwise, degrees
    bool iconLeft = false;     // panel: the icon at the left end, whole, instead of faint in the middle
    double labelFrom = 0;      // button: the label starts this share of the width in, a well left of it
    // Wheel only: "ICON|TEXT" of each sector; sector k is centred k sectors anticlockwise
    // from the top, so the wheel turned clockwise by 36k - 18 + 5…31 degrees (10 sectors)
    // stops with sector k under a pointer at the top.
    std::vector<std::string> sectors;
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

// A text file written as it stands (the credits of the art).
struct Text
{
    std::string path;
    std::vector<std::string> lines;
};

struct Font
{
    std::string path;
    std::vector<std::string> sources; // absolute paths, the first that exists is copied
};

// Everything the asset folder holds, as declared in data/assets/manifest.json.
// Numbered series ("Images/npc/%d.png" over ranges) are expanded into `images`: the
// n-th picture of a series takes the n-th of its "icons" (round again when they run
// out), its colour from "colours" spread over the series, and its turn and icon scale
// stepped evenly from the first to the last value of "turn" and "iconScale".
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
    std::vector<Text> texts;

    // Whether any picture is drawn from the Game Icons set.
    bool usesIcons() const;
};

} // namespace assets
