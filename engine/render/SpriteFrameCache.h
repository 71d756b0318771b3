#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/RefPtr.h"
#include "engine/render/SpriteFrame.h"

namespace engine {

// Sprite frames by name, loaded from atlases in the common .plist format (formats 1 to 3:
// "frame"/"offset"/"rotated"/"sourceSize", or format 3's "textureRect"/"spriteOffset"/
// "textureRotated"/"spriteSourceSize"). The sheet image is metadata's textureFileName,
// relative to the plist, else the plist's own name with .png.
class SpriteFrameCache
{
public:
    static SpriteFrameCache& getInstance();

    // False and one log line for a missing or malformed file; then no frame of it is loaded.
    // Loading a file a second time is a no-op that succeeds.
    bool addSpriteFramesWithFile(const std::string& plist);
    // nullptr when unknown (no log: callers say what they were looking for).
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;
    void addSpriteFrame(SpriteFrame* frame, const std::string& name);
    void removeSpriteFramesFromFile(const std::string& plist);
    void removeSpriteFrames();

private:
    SpriteFrameCache() = default;

    std::unordered_map<std::string, RefPtr<SpriteFrame>> m_frames;
    // Full plist path -> names of the frames it added.
    std::unordered_map<std::string, std::vector<std::string>> m_framesByFile;
};

} // namespace engine
