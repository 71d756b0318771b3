#include "Manifest.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <set>
#include <sstream>

namespace assets {

namespace {

using Value = rapidjson::Value;

// Large enough for any sheet the game loads, small enough that a typo cannot exhaust memory.
constexpr int kMaxSide = 4096;

[[noreturn]] void fail(const std::string& where, const std::string& what)
{
    throw ManifestError(where + ": " + what);
}

const Value& member(const Value& entry, const char* key, const std::string& where)
{
    auto found = entry.FindMember(key);
    if (found == entry.MemberEnd())
        fail(where, std::string("missing \"") + key + "\"");
    return found->value;
}

std::string text(const Value& entry, const char* key, const std::string& where)
{
    const Value& value = member(entry, key, where);
    if (!value.IsString() || value.GetStringLength() == 0)
        fail(where, std::string("\"") + key + "\" must be a non-empty string");
    return value.GetString();
}

std::string optionalText(const Value& entry, const char* key, const std::string& where)
{
    return entry.HasMember(key) ? text(entry, key, where) : std::string();
}

// A file inside the output folder: relative, without "..", with the expected extension.
std::string relativePath(const Value& entry, const char* key, const char* extension, const std::string& where)
{
    std::string path = text(entry, key, where);
    std::string suffix = extension;
    if (path.front() == '/' || path.find("..") != std::string::npos)
        fail(where, "\"" + path + "\" must be a path inside the asset folder");
    if (path.size() <= suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        fail(where, "\"" + path + "\" must end in " + suffix);
    return path;
}

int positiveInt(const Value& value, const std::string& where, const char* what)
{
    if (!value.IsInt() || value.GetInt() <= 0 || value.GetInt() > kMaxSide)
        fail(where, std::string(what) + " must be whole numbers from 1 to " + std::to_string(kMaxSide));
    return value.GetInt();
}

void readPair(const Value& entry, const char* key, const std::string& where, int& first, int& second)
{
    const Value& pair = member(entry, key, where);
    std::string what = std::string("\"") + key + "\"";
    if (!pair.IsArray() || pair.Size() != 2)
        fail(where, what + " must be [width, height]");
    first = positiveInt(pair[0], where, what.c_str());
    second = positiveInt(pair[1], where, what.c_str());
}

Colour colour(const Value& value, const std::string& where)
{
    unsigned r, g, b;
    char rest;
    if (!value.IsString() || value.GetStringLength() != 7 ||
        std::sscanf(value.GetString(), "#%2x%2x%2x%c", &r, &g, &b, &rest) != 3)
        fail(where, "\"colour\" must be \"#rrggbb\"");
    return {static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b)};
}

Shape shape(const Value& entry, const std::string& where)
{
    static const std::pair<const char*, Shape> kShapes[] = {{"rect", Shape::Rect},
                                                            {"rounded", Shape::Rounded},
                                                            {"circle", Shape::Circle},
                                                            {"frame", Shape::Frame}};
    if (!entry.HasMember("shape"))
        return Shape::Rect;
    std::string name = text(entry, "shape", where);
    for (const auto& [known, value] : kShapes) {
        if (name == known)
            return value;
    }
    fail(where, "unknown shape \"" + name + "\" (rect, rounded, circle or frame)");
}

Style style(const Value& entry, const std::string& where)
{
    static const std::pair<const char*, Style> kStyles[] = {
        {"flat", Style::Flat}, {"button", Style::Button}, {"panel", Style::Panel},    {"tile", Style::Tile},
        {"glow", Style::Glow}, {"wheel", Style::Wheel},   {"pointer", Style::Pointer}};
    if (!entry.HasMember("style"))
        return Style::Flat;
    std::string name = text(entry, "style", where);
    for (const auto& [known, value] : kStyles) {
        if (name == known)
            return value;
    }
    fail(where, "unknown style \"" + name + "\" (flat, button, panel, tile, glow, wheel or pointer)");
}

// A number from `low` to `high`, or a list [first, last] of them (a series steps between the two).
std::pair<double, double> numberOrPair(const Value& entry, const char* key, double low, double high,
                                       const std::string& where)
{
    const Value& value = member(entry, key, where);
    auto check = [&](const Value& number) {
        if (!number.IsNumber() || number.GetDouble() < low || number.GetDouble() > high)
            fail(where, std::string("\"") + key + "\" must be a number from " + std::to_string(low) + " to " +
                            std::to_string(high) + ", or [first, last]");
        return number.GetDouble();
    };
    if (value.IsArray() && value.Size() == 2)
        return {check(value[0]), check(value[1])};
    double single = check(value);
    return {single, single};
}

std::vector<std::string> textList(const Value& entry, const char* key, const std::string& where)
{
    const Value& list = member(entry, key, where);
    if (!list.IsArray() || list.Empty())
        fail(where, std::string("\"") + key + "\" must be a non-empty list of strings");
    std::vector<std::string> out;
    for (const Value& item : list.GetArray()) {
        if (!item.IsString() || item.GetStringLength() == 0)
            fail(where, std::string("\"") + key + "\" must be a non-empty list of strings");
        out.emplace_back(item.GetString());
    }
    return out;
}

// The drawing of a picture; `inherited` supplies the colour when the entry has none.
Picture picture(const Value& entry, std::string name, const std::string& where, const Colour* inherited)
{
    Picture out;
    out.name = std::move(name);
    readPair(entry, "size", where, out.width, out.height);
    if (entry.HasMember("colour") || !inherited)
        out.colour = colour(member(entry, "colour", where), where);
    else
        out.colour = *inherited;
    out.shape = shape(entry, where);
    out.style = style(entry, where);
    out.label = optionalText(entry, "label", where);
    out.icon = optionalText(entry, "icon", where);
    if (entry.HasMember("ink"))
        out.ink = colour(entry["ink"], where);
    if (entry.HasMember("iconScale"))
        out.iconScale = numberOrPair(entry, "iconScale", 0.05, 2, where).first;
    if (entry.HasMember("turn"))
        out.turn = numberOrPair(entry, "turn", -720, 720, where).first;
    if (entry.HasMember("iconLeft")) {
        if (!entry["iconLeft"].IsBool())
            fail(where, "\"iconLeft\" must be true or false");
        out.iconLeft = entry["iconLeft"].GetBool();
    }
    if (entry.HasMember("labelFrom"))
        out.labelFrom = numberOrPair(entry, "labelFrom", 0, 0.9, where).first;
    if (out.style == Style::Wheel) {
        out.sectors = textList(entry, "sectors", where);
        if (out.sectors.size() < 2)
            fail(where, "a wheel needs at least 2 sectors");
    }
    return out;
}

const Value& array(const Value& root, const char* key)
{
    static const Value empty(rapidjson::kArrayType);
    auto found = root.FindMember(key);
    if (found == root.MemberEnd())
        return empty;
    if (!found->value.IsArray())
        fail(key, "must be an array");
    return found->value;
}

const Value& object(const Value& list, rapidjson::SizeType i, const char* key)
{
    if (!list[i].IsObject())
        fail(std::string(key) + "[" + std::to_string(i) + "]", "must be an object");
    return list[i];
}

// "key[i]" plus the entry's own name when it has one, so the error points at it.
std::string where(const char* key, rapidjson::SizeType i, const Value& entry, const char* nameKey)
{
    std::string out = std::string(key) + "[" + std::to_string(i) + "]";
    auto name = entry.FindMember(nameKey);
    if (name != entry.MemberEnd() && name->value.IsString())
        out += std::string(" \"") + name->value.GetString() + "\"";
    return out;
}

// Calls read(entry, where) for each object of root[key], where names the entry by nameKey.
template <class Read> void forEachEntry(const Value& root, const char* key, const char* nameKey, Read read)
{
    const Value& list = array(root, key);
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const Value& entry = object(list, i, key);
        read(entry, where(key, i, entry, nameKey));
    }
}

void readImages(const Value& root, Manifest& out)
{
    forEachEntry(root, "images", "path", [&](const Value& entry, const std::string& at) {
        out.images.push_back(picture(entry, relativePath(entry, "path", ".png", at), at, nullptr));
    });
}

// "Images/npc/%d.png" over [[1, 10], [21, 25]]: one picture per number.
void readSeries(const Value& root, Manifest& out)
{
    forEachEntry(root, "series", "pattern", [&](const Value& entry, const std::string& at) {
        std::string pattern = relativePath(entry, "pattern", ".png", at);
        size_t slot = pattern.find("%d");
        if (slot == std::string::npos || pattern.find('%', slot + 1) != std::string::npos)
            fail(at, "\"pattern\" must hold exactly one %d");
        const Value& ranges = member(entry, "ranges", at);
        if (!ranges.IsArray() || ranges.Empty())
            fail(at, "\"ranges\" must be a list of [from, to]");
        Picture model = picture(entry, pattern, at, nullptr);
        std::vector<int> numbers;
        for (const Value& range : ranges.GetArray()) {
            if (!range.IsArray() || range.Size() != 2 || !range[0].IsInt() || !range[1].IsInt() ||
                range[0].GetInt() < 0 || range[1].GetInt() < range[0].GetInt())
                fail(at, "each range must be [from, to] with 0 <= from <= to");
            for (int n = range[0].GetInt(); n <= range[1].GetInt(); ++n)
                numbers.push_back(n);
        }
        std::vector<std::string> icons =
            entry.HasMember("icons") ? textList(entry, "icons", at) : std::vector<std::string>{model.icon};
        std::vector<Colour> colours{model.colour};
        if (entry.HasMember("colours")) {
            colours.clear();
            for (const std::string& hex : textList(entry, "colours", at))
                colours.push_back(
                    colour(rapidjson::Value(hex.c_str(), static_cast<rapidjson::SizeType>(hex.size())), at));
        }
        auto turn =
            entry.HasMember("turn") ? numberOrPair(entry, "turn", -720, 720, at) : std::pair{0.0, 0.0};
        auto scale = entry.HasMember("iconScale") ? numberOrPair(entry, "iconScale", 0.05, 2, at)
                                                  : std::pair{model.iconScale, model.iconScale};
        const size_t count = numbers.size();
        for (size_t i = 0; i < count; ++i) {
            const double step = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0;
            Picture item = model;
            item.name = pattern.substr(0, slot) + std::to_string(numbers[i]) + pattern.substr(slot + 2);
            item.icon = icons[i % icons.size()];
            item.colour = colours[i * colours.size() / count];
            item.turn = turn.first + (turn.second - turn.first) * step;
            item.iconScale = scale.first + (scale.second - scale.first) * step;
            out.images.push_back(std::move(item));
        }
    });
}

void readAtlases(const Value& root, Manifest& out)
{
    forEachEntry(root, "atlases", "plist", [&](const Value& entry, const std::string& at) {
        Atlas atlas;
        atlas.plist = relativePath(entry, "plist", ".plist", at);
        atlas.sheet = relativePath(entry, "sheet", ".png", at);
        std::optional<Colour> shared;
        if (entry.HasMember("colour"))
            shared = colour(entry["colour"], at);
        const Value& frames = member(entry, "frames", at);
        if (!frames.IsArray() || frames.Empty())
            fail(at, "\"frames\" must be a non-empty list");
        std::set<std::string> names;
        for (rapidjson::SizeType f = 0; f < frames.Size(); ++f) {
            if (!frames[f].IsObject())
                fail(at + " frames[" + std::to_string(f) + "]", "must be an object");
            const Value& frame = frames[f];
            std::string frameAt = at + " " + where("frames", f, frame, "name");
            Picture item = picture(frame, text(frame, "name", frameAt), frameAt, shared ? &*shared : nullptr);
            if (frame.HasMember("rotated")) {
                if (!frame["rotated"].IsBool())
                    fail(frameAt, "\"rotated\" must be true or false");
                item.rotated = frame["rotated"].GetBool();
            }
            if (!names.insert(item.name).second)
                fail(frameAt, "frame name used twice");
            atlas.frames.push_back(std::move(item));
        }
        out.atlases.push_back(std::move(atlas));
    });
}

void readCharMaps(const Value& root, Manifest& out)
{
    forEachEntry(root, "charmaps", "path", [&](const Value& entry, const std::string& at) {
        CharMap map;
        map.path = relativePath(entry, "path", ".png", at);
        readPair(entry, "cell", at, map.cellWidth, map.cellHeight);
        std::string first = text(entry, "first", at);
        const Value& count = member(entry, "count", at);
        if (first.size() != 1 || first[0] < ' ' || first[0] > '~')
            fail(at, "\"first\" must be one printable ASCII character");
        if (!count.IsInt() || count.GetInt() < 1 || first[0] + count.GetInt() - 1 > '~')
            fail(at, "\"count\" must be at least 1 and stay within printable ASCII");
        map.first = first[0];
        map.count = count.GetInt();
        if (static_cast<long>(map.cellWidth) * map.count > kMaxSide)
            fail(at, "the map would be wider than " + std::to_string(kMaxSide));
        map.colour = colour(member(entry, "colour", at), at);
        out.charMaps.push_back(map);
    });
}

void readSounds(const Value& root, Manifest& out)
{
    forEachEntry(root, "sounds", "path", [&](const Value& entry, const std::string& at) {
        Sound sound;
        sound.path = text(entry, "path", at);
        if (sound.path.ends_with(".mp3"))
            relativePath(entry, "path", ".mp3", at);
        else
            relativePath(entry, "path", ".wav", at);
        const Value& seconds = member(entry, "duration", at);
        if (!seconds.IsNumber() || seconds.GetDouble() <= 0 || seconds.GetDouble() > 60)
            fail(at, "\"duration\" must be seconds, more than 0 and at most 60");
        sound.seconds = seconds.GetDouble();
        const Value& tone = member(entry, "tone", at);
        auto addTone = [&](const Value& hz) {
            if (!hz.IsNumber() || hz.GetDouble() < 20 || hz.GetDouble() > 10000)
                fail(at, "\"tone\" must be a frequency from 20 to 10000 Hz, or a list of them");
            sound.tones.push_back(hz.GetDouble());
        };
        if (tone.IsArray() && !tone.Empty()) {
            for (const Value& hz : tone.GetArray())
                addTone(hz);
        } else {
            addTone(tone);
        }
        out.sounds.push_back(std::move(sound));
    });
}

void readPages(const Value& root, Manifest& out)
{
    forEachEntry(root, "pages", "path", [&](const Value& entry, const std::string& at) {
        Page page;
        page.path = relativePath(entry, "path", ".html", at);
        page.title = text(entry, "title", at);
        const Value& paragraphs = member(entry, "paragraphs", at);
        if (!paragraphs.IsArray())
            fail(at, "\"paragraphs\" must be a list of strings");
        for (const Value& paragraph : paragraphs.GetArray()) {
            if (!paragraph.IsString())
                fail(at, "\"paragraphs\" must be a list of strings");
            page.paragraphs.emplace_back(paragraph.GetString());
        }
        out.pages.push_back(std::move(page));
    });
}

void readTexts(const Value& root, Manifest& out)
{
    forEachEntry(root, "texts", "path", [&](const Value& entry, const std::string& at) {
        Text text{relativePath(entry, "path", ".txt", at), {}};
        const Value& lines = member(entry, "lines", at);
        if (!lines.IsArray())
            fail(at, "\"lines\" must be a list of strings");
        for (const Value& line : lines.GetArray()) {
            if (!line.IsString())
                fail(at, "\"lines\" must be a list of strings");
            text.lines.emplace_back(line.GetString());
        }
        out.texts.push_back(std::move(text));
    });
}

void readFont(const Value& root, Manifest& out)
{
    const Value& font = member(root, "font", "manifest");
    if (!font.IsObject())
        fail("font", "must be an object");
    out.font.path = relativePath(font, "path", ".ttf", "font");
    const Value& sources = member(font, "sources", "font");
    if (!sources.IsArray() || sources.Empty())
        fail("font", "\"sources\" must be a non-empty list of font files");
    for (const Value& source : sources.GetArray()) {
        if (!source.IsString() || source.GetString()[0] != '/')
            fail("font", "\"sources\" must be absolute paths");
        out.font.sources.emplace_back(source.GetString());
    }
}

} // namespace

Manifest Manifest::load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ManifestError(path + ": cannot be read");
    std::ostringstream contents;
    contents << in.rdbuf();
    try {
        return parse(contents.str());
    } catch (const ManifestError& error) {
        throw ManifestError(path + ": " + error.what());
    }
}

Manifest Manifest::parse(const std::string& json)
{
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    if (document.HasParseError())
        fail("offset " + std::to_string(document.GetErrorOffset()),
             std::string("not JSON: ") + rapidjson::GetParseError_En(document.GetParseError()));
    if (!document.IsObject())
        fail("manifest", "must be a JSON object");

    Manifest out;
    readFont(document, out);
    readImages(document, out);
    readSeries(document, out);
    readAtlases(document, out);
    readCharMaps(document, out);
    readSounds(document, out);
    readPages(document, out);
    readTexts(document, out);

    // Two entries writing one file would silently keep only the last.
    std::set<std::string> seen;
    for (const std::string& path : out.outputPaths()) {
        if (!seen.insert(path).second)
            fail("\"" + path + "\"", "declared twice");
    }
    return out;
}

std::vector<std::string> Manifest::outputPaths() const
{
    std::vector<std::string> paths{font.path};
    for (const Picture& image : images)
        paths.push_back(image.name);
    for (const Atlas& atlas : atlases) {
        paths.push_back(atlas.plist);
        paths.push_back(atlas.sheet);
    }
    for (const CharMap& map : charMaps)
        paths.push_back(map.path);
    for (const Sound& sound : sounds)
        paths.push_back(sound.path);
    for (const Page& page : pages)
        paths.push_back(page.path);
    for (const Text& text : texts)
        paths.push_back(text.path);
    return paths;
}

bool Manifest::usesIcons() const
{
    auto named = [](const Picture& picture) { return !picture.icon.empty(); };
    if (std::any_of(images.begin(), images.end(), named))
        return true;
    return std::any_of(atlases.begin(), atlases.end(), [&](const Atlas& atlas) {
        return std::any_of(atlas.frames.begin(), atlas.frames.end(), named);
    });
}

} // namespace assets
