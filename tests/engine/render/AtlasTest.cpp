// Texture cache and plist atlases, with no GL at all: pixels and sizes are known without a context.
#include <fstream>
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/ImageWriter.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"

using namespace engine;
using rendertest::LogCapture;

namespace {

// Creates the parent folder first, since an ofstream does not make missing directories. An
// existing file is truncated, so looped cases can reuse one path. The stream is a temporary that
// closes at the end of the statement, so the text is on disk before the loader opens it.
void writeText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Both bodies go in as raw XML with nothing escaped, so callers must pass well-formed key and
// value pairs.
std::string plist(const std::string& framesBody, const std::string& metadataBody)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>frames</key><dict>)" +
           framesBody + "</dict>\n<key>metadata</key><dict>" + metadataBody + "</dict>\n</dict></plist>\n";
}

// A 64×32 sheet holding an upright 16×8 frame and a 20×12 frame packed turned (12 wide, 20 high).
const char* const kFormat2Frames = R"(
<key>upright.png</key><dict>
  <key>frame</key><string>{{40,4},{16,8}}</string>
  <key>offset</key><string>{0,0}</string>
  <key>rotated</key><false/>
  <key>sourceColorRect</key><string>{{0,0},{16,8}}</string>
  <key>sourceSize</key><string>{16,8}</string>
</dict>
<key>turned.png</key><dict>
  <key>frame</key><string>{{10,2},{20,12}}</string>
  <key>offset</key><string>{-1.5,2}</string>
  <key>rotated</key><true/>
  <key>sourceColorRect</key><string>{{1,0},{20,12}}</string>
  <key>sourceSize</key><string>{24,18}</string>
</dict>)";

// The same two frames under format 3's key names, so one set of expectations covers both formats.
// Keep the numbers equal to those in kFormat2Frames when changing either.
const char* const kFormat3Frames = R"(
<key>upright.png</key><dict>
  <key>aliases</key><array/>
  <key>spriteOffset</key><string>{0,0}</string>
  <key>spriteSize</key><string>{16,8}</string>
  <key>spriteSourceSize</key><string>{16,8}</string>
  <key>textureRect</key><string>{{40,4},{16,8}}</string>
  <key>textureRotated</key><false/>
</dict>
<key>turned.png</key><dict>
  <key>aliases</key><array/>
  <key>spriteOffset</key><string>{-1.5,2}</string>
  <key>spriteSize</key><string>{20,12}</string>
  <key>spriteSourceSize</key><string>{24,18}</string>
  <key>textureRect</key><string>{{10,2},{20,12}}</string>
  <key>textureRotated</key><true/>
</dict>)";

// The caches and FileUtils are process-wide singletons, so each test points them at its own folder
// and must leave them empty for the next.
class AtlasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedSearchPaths = FileUtils::getInstance().getSearchPaths();
        // With the temporary folder as the only search path, a name such as "ui/sheet.png" can
        // resolve only to a generated fixture.
        FileUtils::getInstance().setSearchPaths({m_dir.path});
        const Color4B colors[4] = {
            {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}};
        std::filesystem::create_directories(m_dir.file("ui"));
        // Each quadrant is 32×16 pixels. The half-transparent white one lets a test see that alpha
        // survives loading.
        ASSERT_TRUE(writePng(m_dir.file("ui/sheet.png"), rendertest::quadrantImage(64, 32, colors), 64, 32));
    }
    void TearDown() override
    {
        // Frames hold their textures, so they go first, then the cache's own references. The drain
        // then releases whatever still waits in the autorelease pool.
        SpriteFrameCache::getInstance().removeSpriteFrames();
        TextureCache::getInstance().removeAllTextures();
        AutoreleasePool::instance().drain();
        FileUtils::getInstance().setSearchPaths(m_savedSearchPaths);
    }

    // Built with the fixture object and destroyed after TearDown, so the files outlast every cache
    // that may refer to them.
    rendertest::TempDir m_dir;
    std::vector<std::string> m_savedSearchPaths;
};

// All cases describe the same two frames and run through the same checks. Each pass ends by
// removing its frames, so the next cannot succeed on leftovers.
TEST_F(AtlasTest, LoadsUprightAndTurnedFramesInFormats2And3)
{
    struct Case
    {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"format 2", plist(kFormat2Frames, "<key>format</key><integer>2</integer>"
                                           "<key>textureFileName</key><string>sheet.png</string>")},
        {"format 3", plist(kFormat3Frames, "<key>format</key><integer>3</integer>"
                                           "<key>textureFileName</key><string>sheet.png</string>")},
        // Without textureFileName the sheet is the plist's name with .png.
        {"no file name", plist(kFormat2Frames, "<key>format</key><integer>2</integer>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case without textureFileName needs a plist called "sheet" to arrive at ui/sheet.png.
        // The others use "atlas", which has no image of that name, so they pass only if the
        // metadata is read.
        std::string plistName = std::string(c.name) == "no file name" ? "ui/sheet.plist" : "ui/atlas.plist";
        writeText(m_dir.file(plistName), c.text);
        LogCapture logs;
        ASSERT_TRUE(SpriteFrameCache::getInstance().addSpriteFramesWithFile(plistName));
        EXPECT_TRUE(logs.lines.empty());

        SpriteFrame* turned = SpriteFrameCache::getInstance().getSpriteFrameByName("turned.png");
        ASSERT_NE(turned, nullptr);
        // The rect keeps the size the frame has before packing, 20×12, although it covers 12×20
        // pixels of the sheet. The swap shows up only in textureCoords.
        EXPECT_EQ(turned->getRect(), Rect(10, 2, 20, 12));
        EXPECT_TRUE(turned->isRotated());
        EXPECT_EQ(turned->getOffset(), Vec2(-1.5f, 2));
        EXPECT_EQ(turned->getOriginalSize(), Size(24, 18));
        // The sheet's name is taken relative to the plist's folder: "sheet.png" beside
        // ui/atlas.plist becomes ui/sheet.png.
        EXPECT_EQ(turned->getTexture()->getPath(), m_dir.file("ui/sheet.png"));
        EXPECT_EQ(turned->getTexture()->getContentSize(), Size(64, 32));

        SpriteFrame* upright = SpriteFrameCache::getInstance().getSpriteFrameByName("upright.png");
        ASSERT_NE(upright, nullptr);
        EXPECT_EQ(upright->getRect(), Rect(40, 4, 16, 8));
        EXPECT_FALSE(upright->isRotated());
        EXPECT_EQ(upright->getTexture(), turned->getTexture()); // one sheet, one texture

        // Corner order bottom-left, bottom-right, top-left, top-right; v = 0 is the top row.
        Vec2 uv[4];
        upright->textureCoords(uv);
        // The bottom edge is 4 + 8 = 12 and the right edge 40 + 16 = 56. Dividing by 64 and 32 is
        // exact in float, so equality can be tested directly.
        EXPECT_EQ(uv[0], Vec2(40 / 64.f, 12 / 32.f));
        EXPECT_EQ(uv[3], Vec2(56 / 64.f, 4 / 32.f));
        // Turned clockwise when packed: the frame's bottom-left is the region's top-left,
        // its bottom-right the region's bottom-left (the region is 12 wide, 20 high).
        turned->textureCoords(uv);
        // The right edge is 10 + 12 = 22 and the bottom edge 2 + 20 = 22. The equal numbers are a
        // coincidence; the divisors tell them apart.
        EXPECT_EQ(uv[0], Vec2(10 / 64.f, 2 / 32.f));
        EXPECT_EQ(uv[1], Vec2(10 / 64.f, 22 / 32.f));
        EXPECT_EQ(uv[2], Vec2(22 / 64.f, 2 / 32.f));
        EXPECT_EQ(uv[3], Vec2(22 / 64.f, 22 / 32.f));

        SpriteFrameCache::getInstance().removeSpriteFramesFromFile(plistName);
        EXPECT_EQ(SpriteFrameCache::getInstance().getSpriteFrameByName("turned.png"), nullptr);
    }
}

// Loading is all or nothing: one bad entry must keep the valid frames of the same plist out of the
// cache too.
TEST_F(AtlasTest, MalformedAtlasLoadsNoFrameAndLogsOneLine)
{
    const std::string sheet = "<key>textureFileName</key><string>sheet.png</string>";
    // Stands before bad.png in the text, so a loader that registered frames while reading would
    // leave it behind and fail the lookup below.
    const std::string good = "<key>good.png</key><dict><key>frame</key><string>{{0,0},{4,4}}</string></dict>";
    struct Case
    {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"not XML", "<plist><dict><key>frames</key><dict>"},
        {"no frames", R"(<plist version="1.0"><dict><key>metadata</key><dict/></dict></plist>)"},
        {"bad rect after a good frame",
         plist(good + "<key>bad.png</key><dict><key>frame</key><string>{{1,2},{3}}</string></dict>", sheet)},
        {"frame without a rect",
         plist(good + "<key>bad.png</key><dict><key>offset</key><string>{0,0}</string></dict>", sheet)},
        {"missing sheet image", plist(good, "<key>textureFileName</key><string>absent.png</string>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(m_dir.file("ui/broken.plist"), c.text);
        LogCapture logs;
        EXPECT_FALSE(SpriteFrameCache::getInstance().addSpriteFramesWithFile("ui/broken.plist"));
        // addImage logs a line of its own for a missing image, so a loader going through it must
        // not add a second.
        EXPECT_EQ(logs.lines.size(), 1u);
        EXPECT_EQ(SpriteFrameCache::getInstance().getSpriteFrameByName("good.png"), nullptr);
    }
}

// Each load sits in its own block so that its LogCapture starts empty. Captures must not overlap,
// because the destructor of one clears the sink for both.
TEST_F(AtlasTest, MissingOrUnreadableFilesGiveNullAndOneLogLine)
{
    // This file exists, so the path lookup succeeds and the failure comes from decoding, unlike
    // absent.png.
    writeText(m_dir.file("ui/garbage.png"), "this is not a png");
    {
        LogCapture logs;
        EXPECT_EQ(TextureCache::getInstance().addImage("ui/absent.png"), nullptr);
        EXPECT_EQ(logs.lines.size(), 1u);
    }
    {
        LogCapture logs;
        EXPECT_EQ(TextureCache::getInstance().addImage("ui/garbage.png"), nullptr);
        EXPECT_EQ(logs.lines.size(), 1u);
    }
    {
        LogCapture logs;
        EXPECT_FALSE(SpriteFrameCache::getInstance().addSpriteFramesWithFile("ui/absent.plist"));
        EXPECT_EQ(logs.lines.size(), 1u);
    }
    // A failed load must not leave an entry behind, not even a null one. SetUp only writes the
    // sheet without loading it, so the count starts at zero.
    EXPECT_EQ(TextureCache::getInstance().size(), 0u);
}

TEST_F(AtlasTest, CacheSharesTexturesAndDropsOnlyUnusedOnes)
{
    TextureCache& cache = TextureCache::getInstance();
    Texture2D* sheet = cache.addImage("ui/sheet.png");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(cache.addImage(m_dir.file("ui/sheet.png")), sheet); // same file, same texture
    EXPECT_EQ(cache.getTextureForKey("ui/sheet.png"), sheet);
    EXPECT_EQ(sheet->getPixelsWide(), 64);
    // Column 50 and row 20 lie past the middle (32 and 16), in the bottom-right quadrant. The
    // colour stays 255 beside alpha 128, so the stored pixels are not premultiplied.
    EXPECT_EQ(rendertest::pixelAt(sheet->pixels(), 64, 50, 20), Color4B(255, 255, 255, 128));

    writeText(m_dir.file("ui/atlas.plist"),
              plist(kFormat2Frames, "<key>textureFileName</key><string>sheet.png</string>"));
    ASSERT_TRUE(SpriteFrameCache::getInstance().addSpriteFramesWithFile("ui/atlas.plist"));
    // References waiting in the pool would count as use and blur the result. After the drain the
    // sheet is kept in use by the frames alone.
    AutoreleasePool::instance().drain();

    cache.removeUnusedTextures(); // the frames still hold the sheet
    EXPECT_EQ(cache.getTextureForKey("ui/sheet.png"), sheet);

    SpriteFrameCache::getInstance().removeSpriteFramesFromFile("ui/atlas.plist");
    cache.removeUnusedTextures();
    // The sheet pointer may dangle by now, so the check goes by key and does not touch the object.
    EXPECT_EQ(cache.getTextureForKey("ui/sheet.png"), nullptr);
}

// The reload happens in place: the Texture2D already handed out stays valid and takes on the new
// contents.
TEST_F(AtlasTest, ReloadReadsEveryCachedTextureFromItsFileAgain)
{
    Texture2D* sheet = TextureCache::getInstance().addImage("ui/sheet.png");
    ASSERT_NE(sheet, nullptr);
    const Color4B green[4] = {{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}};
    // Both size and colour differ from the first image, so stale data of either kind would show.
    ASSERT_TRUE(writePng(m_dir.file("ui/sheet.png"), rendertest::quadrantImage(8, 4, green), 8, 4));

    EXPECT_EQ(TextureCache::getInstance().reloadAllTextures(), 1);
    EXPECT_EQ(sheet->getContentSize(), Size(8, 4));
    // This pixel was red before, and the row width passed is the new 8, not 64.
    EXPECT_EQ(rendertest::pixelAt(sheet->pixels(), 8, 1, 1), Color4B(0, 255, 0, 255));
}

} // namespace
