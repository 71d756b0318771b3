// Atlas descriptions (.plist): a malformed one loads nothing, never crashes.
#include <string>
#include <vector>

#include "FuzzStage.h"

#include "engine/render/ImageWriter.h"
#include "engine/render/SpriteFrameCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::prepareStage();
    // The sheet a plist names by default, so that its frames are really read.
    static const bool sheet = engine::writePng((fuzz::writableFolder() / "fuzz.png").string(),
                                               std::vector<uint8_t>(64 * 64 * 4, 200), 64, 64);
    (void)sheet;
    fuzz::writeWritable("fuzz.plist", data, size);
    auto& cache = engine::SpriteFrameCache::getInstance();
    const std::string path = (fuzz::writableFolder() / "fuzz.plist").string();
    cache.addSpriteFramesWithFile(path);
    cache.removeSpriteFramesFromFile(path);
    fuzz::drainPool();
    return 0;
}
