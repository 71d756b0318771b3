#include "engine/render/SpriteFrameCache.h"

#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/TextureCache.h"

namespace engine {

namespace {

// The value element that follows <key>name</key> in a plist <dict>; empty when absent.
pugi::xml_node dictValue(pugi::xml_node dict, const char* name)
{
    for (pugi::xml_node key = dict.child("key"); key; key = key.next_sibling("key")) {
        if (std::string_view(key.text().get()) == name)
            return key.next_sibling();
    }
    return {};
}

// The numbers of a plist geometry string such as "{{1,2},{3,4}}", in order.
bool parseNumbers(const char* text, float* out, int count)
{
    int found = 0;
    const char* cursor = text;
    while (*cursor) {
        if (*cursor == '{' || *cursor == '}' || *cursor == ',' || *cursor == ' ') {
            ++cursor;
            continue;
        }
        char* end = nullptr;
        float value = std::strtof(cursor, &end);
        if (end == cursor || found == count)
            return false;
        out[found++] = value;
        cursor = end;
    }
    return found == count;
}

// The first of the keys present in the frame's dict (format 3 renamed the format 2 keys).
pugi::xml_node frameValue(pugi::xml_node frame, const char* key, const char* format3Key)
{
    pugi::xml_node value = dictValue(frame, key);
    return value ? value : dictValue(frame, format3Key);
}

struct ParsedFrame
{
    std::string name;
    Rect rect;
    bool rotated = false;
    Vec2 offset;
    Size originalSize;
};

bool parseFrame(pugi::xml_node frame, ParsedFrame& out)
{
    float rect[4], offset[2], size[2];
    pugi::xml_node rectValue = frameValue(frame, "frame", "textureRect");
    if (!rectValue || !parseNumbers(rectValue.text().get(), rect, 4))
        return false;
    out.rect = Rect(rect[0], rect[1], rect[2], rect[3]);
    if (pugi::xml_node value = frameValue(frame, "offset", "spriteOffset")) {
        if (!parseNumbers(value.text().get(), offset, 2))
            return false;
        out.offset = Vec2(offset[0], offset[1]);
    }
    if (pugi::xml_node value = frameValue(frame, "sourceSize", "spriteSourceSize")) {
        if (!parseNumbers(value.text().get(), size, 2))
            return false;
        out.originalSize = Size(size[0], size[1]);
    }
    if (pugi::xml_node value = frameValue(frame, "rotated", "textureRotated"))
        out.rotated = std::string_view(value.name()) == "true";
    return true;
}

// The sheet image: metadata's textureFileName beside the plist, else the plist's name as .png.
std::string sheetImagePath(pugi::xml_node root, const std::string& plistPath)
{
    std::filesystem::path plist(plistPath);
    std::string name = dictValue(dictValue(root, "metadata"), "textureFileName").text().get();
    if (name.empty())
        return plist.replace_extension(".png").string();
    return (plist.parent_path() / name).string();
}

} // namespace

SpriteFrameCache& SpriteFrameCache::getInstance()
{
    static SpriteFrameCache instance;
    return instance;
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist)
{
    std::string fullPath = FileUtils::getInstance().fullPathForFilename(plist);
    std::string contents;
    if (fullPath.empty() || !FileUtils::getInstance().getContents(fullPath, contents)) {
        log("SpriteFrameCache: atlas not found: '%s'", plist.c_str());
        return false;
    }
    if (m_framesByFile.contains(fullPath))
        return true;

    pugi::xml_document document;
    pugi::xml_parse_result parsed = document.load_buffer(contents.data(), contents.size());
    pugi::xml_node root = document.child("plist").child("dict");
    pugi::xml_node frames = dictValue(root, "frames");
    if (!parsed || std::string_view(frames.name()) != "dict") {
        log("SpriteFrameCache: malformed atlas '%s': %s", plist.c_str(),
            parsed ? "no frames dictionary" : parsed.description());
        return false;
    }

    // Parse everything before adding anything, so a bad file leaves no partial atlas.
    std::vector<ParsedFrame> parsedFrames;
    for (pugi::xml_node key = frames.child("key"); key; key = key.next_sibling("key")) {
        ParsedFrame frame;
        frame.name = key.text().get();
        if (!parseFrame(key.next_sibling(), frame)) {
            log("SpriteFrameCache: malformed frame '%s' in '%s'", frame.name.c_str(), plist.c_str());
            return false;
        }
        parsedFrames.push_back(std::move(frame));
    }

    std::string imagePath = sheetImagePath(root, fullPath);
    if (!FileUtils::getInstance().isFileExist(imagePath)) {
        log("SpriteFrameCache: sheet image '%s' of '%s' not found", imagePath.c_str(), plist.c_str());
        return false;
    }
    Texture2D* texture = TextureCache::getInstance().addImage(imagePath); // logs when undecodable
    if (!texture)
        return false;

    std::vector<std::string>& names = m_framesByFile[fullPath];
    for (const ParsedFrame& frame : parsedFrames) {
        addSpriteFrame(
            SpriteFrame::create(texture, frame.rect, frame.rotated, frame.offset, frame.originalSize),
            frame.name);
        names.push_back(frame.name);
    }
    return true;
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const
{
    auto found = m_frames.find(name);
    return found == m_frames.end() ? nullptr : found->second.get();
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name)
{
    if (!frame)
        return;
    // A frame shared under a second name keeps its first.
    if (frame->getName().empty())
        frame->setName(name);
    m_frames[name] = frame;
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist)
{
    auto found = m_framesByFile.find(FileUtils::getInstance().fullPathForFilename(plist));
    if (found == m_framesByFile.end())
        return;
    for (const std::string& name : found->second)
        m_frames.erase(name);
    m_framesByFile.erase(found);
}

void SpriteFrameCache::removeSpriteFrames()
{
    m_frames.clear();
    m_framesByFile.clear();
}

} // namespace engine
