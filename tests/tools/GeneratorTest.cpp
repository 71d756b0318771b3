// The generator on a small manifest: sizes, atlases the engine loads, sounds, user files, bad input.
#include <SDL2/SDL_mixer.h>
#include <cstring>
#include <gtest/gtest.h>

#include "AssetTestSupport.h"
#include "engine/base/Ref.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"

using namespace assettest;

namespace {

const char* const kFontSource = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

const std::string kManifest = std::string(R"({
  "font": {"path": "Fonts/Test.ttf", "sources": ["/nonexistent/first.ttf", ")") +
                              kFontSource + R"("]},
  "images": [
    {"path": "Images/plain.png", "size": [30, 20], "colour": "#c86432"},
    {"path": "Images/Back/round.png", "size": [24, 24], "colour": "#3264c8", "shape": "circle", "label": "가"},
    {"path": "Images/ring.png", "size": [50, 40], "colour": "#808080", "shape": "frame"},
    {"path": "Images/upright/turned.png", "size": [40, 16], "colour": "#00ff00"},
    {"path": "Images/Back/panel.png", "size": [240, 160], "colour": "#c86432"}
  ],
  "series": [
    {"pattern": "Images/npc/%d.png", "ranges": [[3, 4], [9, 9]], "size": [20, 28], "colour": "#50a050"}
  ],
  "atlases": [
    {"plist": "Images/ui.plist", "sheet": "Images/ui_sheet.png", "colour": "#a0a0a0", "frames": [
      {"name": "ui/wide.png", "size": [60, 20], "colour": "#ff0000"},
      {"name": "ui/turned.png", "size": [40, 16], "colour": "#00ff00", "rotated": true},
      {"name": "ui/small.png", "size": [10, 10]}
    ]}
  ],
  "charmaps": [{"path": "Images/Text/digits.png", "cell": [12, 18], "first": "0", "count": 10, "colour": "#ffff00"}],
  "sounds": [
    {"path": "Sound/beep.wav", "duration": 0.25, "tone": 880},
    {"path": "Sound/theme.mp3", "duration": 1.5, "tone": [262, 330]}
  ],
  "pages": [{"path": "script/terms.html", "title": "Terms & <Rules>", "paragraphs": ["첫째 문단"]}]
})";

uint32_t little(const std::string& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

class GeneratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_manifest = m_scratch.file("manifest.json");
        writeFile(m_manifest, kManifest);
    }
    void TearDown() override
    {
        engine::SpriteFrameCache::getInstance().removeSpriteFrames();
        engine::TextureCache::getInstance().removeAllTextures();
        engine::AutoreleasePool::instance().drain();
    }
    GeneratorRun generate() { return runGenerator(m_manifest, m_out.path, m_scratch.path); }

    TempDir m_scratch, m_out;
    std::string m_manifest;
};

TEST_F(GeneratorTest, ImagesHaveTheirSizeShapeAndBorder)
{
    ASSERT_EQ(generate().exitCode, 0);
    struct Case
    {
        const char* path;
        int width, height;
        Rgba corner, insideBorder; // pixel (0, 0) and pixel (2, h/2)
    };
    const Case cases[] = {
        {"Images/plain.png", 30, 20, {120, 60, 30, 255}, {200, 100, 50, 255}},
        {"Images/Back/round.png", 24, 24, {0, 0, 0, 0}, {50, 100, 200, 255}},
        {"Images/ring.png", 50, 40, {76, 76, 76, 255}, {128, 128, 128, 255}},
        {"Images/npc/3.png", 20, 28, {48, 96, 48, 255}, {80, 160, 80, 255}},
        {"Images/npc/4.png", 20, 28, {48, 96, 48, 255}, {80, 160, 80, 255}},
        {"Images/npc/9.png", 20, 28, {48, 96, 48, 255}, {80, 160, 80, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SurfacePtr image = loadRgba(m_out.file(c.path));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->w, c.width);
        EXPECT_EQ(image->h, c.height);
        EXPECT_EQ(pixel(image.get(), 0, 0), c.corner);
        EXPECT_EQ(pixel(image.get(), 2, c.height / 2), c.insideBorder);
    }
    // The ring's middle stays see-through; the series holds only its ranges.
    SurfacePtr ring = loadRgba(m_out.file("Images/ring.png"));
    EXPECT_EQ(pixel(ring.get(), 25, 20).a, 0);
    EXPECT_FALSE(std::filesystem::exists(m_out.file("Images/npc/5.png")));
}

// A picture without a label is its fill, border and shade alone: nothing of its name is written on it.
TEST_F(GeneratorTest, NoNameIsWrittenOnAPicture)
{
    ASSERT_EQ(generate().exitCode, 0);
    SurfacePtr panel = loadRgba(m_out.file("Images/Back/panel.png"));
    ASSERT_NE(panel, nullptr);
    const Rgba fill{200, 100, 50, 255}, border{120, 60, 30, 255};
    const Rgba shade = pixel(panel.get(), 230, 155);
    EXPECT_LT(shade.r, fill.r);
    int ink = 0;
    for (int y = 0; y < panel->h; ++y)
        for (int x = 0; x < panel->w; ++x) {
            const Rgba p = pixel(panel.get(), x, y);
            ink += (p == fill || p == shade || p == border) ? 0 : 1;
        }
    EXPECT_EQ(ink, 0) << "something besides the fill, border and shade is drawn";
}

// Icons come from the Game Icons set: a button carries its icon beside its label, a tile its
// icon on a glow; a name the set does not have is refused, naming the entry and the icon.
TEST_F(GeneratorTest, IconsAreDrawnFromTheSetAndAnUnknownOneIsNamed)
{
    writeFile(m_manifest, R"({
  "font": {"path": "Fonts/Test.ttf", "sources": [")" +
                              std::string(kFontSource) + R"("]},
  "images": [
    {"path": "Images/button.png", "size": [160, 50], "colour": "#3a7ab0", "shape": "rounded", "style": "button",
     "label": "Go", "icon": "anvil"},
    {"path": "Images/plain_button.png", "size": [160, 50], "colour": "#3a7ab0", "shape": "rounded", "style": "button",
     "label": "Go"},
    {"path": "Images/tile.png", "size": [64, 64], "colour": "#606060", "style": "tile", "icon": "padlock"}
  ]
})");
    ASSERT_EQ(generate().exitCode, 0);
    SurfacePtr withIcon = loadRgba(m_out.file("Images/button.png"));
    SurfacePtr without = loadRgba(m_out.file("Images/plain_button.png"));
    SurfacePtr tile = loadRgba(m_out.file("Images/tile.png"));
    ASSERT_TRUE(withIcon && without && tile);
    // The icon's light ink sits at the button's left end; the plain button has only its face there.
    auto light = [](const SDL_Surface* s, int x0, int x1, int y0 = 8, int y1 = 38) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Rgba p = pixel(s, x, y);
                n += (p.r > 200 && p.g > 200 && p.b > 200) ? 1 : 0;
            }
        return n;
    };
    EXPECT_GT(light(withIcon.get(), 8, 40), 60);
    EXPECT_LT(light(without.get(), 8, 40), 10);
    // The tile's padlock is light ink in its middle, over a darker rim.
    EXPECT_GT(light(tile.get(), 16, 48, 16, 48), 300);
    EXPECT_LT(pixel(tile.get(), 2, 32).r, 120);

    writeFile(m_manifest, R"({
  "font": {"path": "Fonts/Test.ttf", "sources": [")" +
                              std::string(kFontSource) + R"("]},
  "images": [{"path": "Images/odd.png", "size": [64, 64], "colour": "#606060", "style": "tile", "icon": "no-such-icon"}]
})");
    GeneratorRun run = generate();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("no icon \"no-such-icon\" in the Game Icons set"), std::string::npos)
        << run.errors;
}

TEST_F(GeneratorTest, AtlasLoadsInTheEngineWithUprightAndTurnedFrames)
{
    ASSERT_EQ(generate().exitCode, 0);
    engine::FileUtils::getInstance().setSearchPaths({m_out.path});
    ASSERT_TRUE(engine::SpriteFrameCache::getInstance().addSpriteFramesWithFile("Images/ui.plist"));
    SurfacePtr sheet = loadRgba(m_out.file("Images/ui_sheet.png"));
    ASSERT_NE(sheet, nullptr);

    struct Case
    {
        const char* name;
        int width, height;
        bool rotated;
        Rgba fill;
    };
    const Case cases[] = {
        {"ui/wide.png", 60, 20, false, {255, 0, 0, 255}},
        {"ui/turned.png", 40, 16, true, {0, 255, 0, 255}},
        {"ui/small.png", 10, 10, false, {160, 160, 160, 255}},
    };
    std::vector<SDL_Rect> regions;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::SpriteFrame* frame = engine::SpriteFrameCache::getInstance().getSpriteFrameByName(c.name);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getRect().size, engine::Size(c.width, c.height));
        EXPECT_EQ(frame->isRotated(), c.rotated);
        EXPECT_EQ(frame->getOriginalSize(), engine::Size(c.width, c.height));
        EXPECT_EQ(frame->getTexture()->getContentSize(), engine::Size(sheet->w, sheet->h));
        // The region on the sheet is the frame's own picture, turned when packed turned.
        int x = static_cast<int>(frame->getRect().origin.x), y = static_cast<int>(frame->getRect().origin.y);
        int w = c.rotated ? c.height : c.width, h = c.rotated ? c.width : c.height;
        ASSERT_LE(x + w, sheet->w);
        ASSERT_LE(y + h, sheet->h);
        Rgba border{c.fill.r * 6 / 10, c.fill.g * 6 / 10, c.fill.b * 6 / 10, 255};
        EXPECT_EQ(pixel(sheet.get(), x, y), border);
        EXPECT_EQ(pixel(sheet.get(), x + w - 1, y + h - 1), border);
        // Inside the left border, half-way up the upright picture (clear of its shaded bottom).
        const int insideX = c.rotated ? c.height - 1 - c.height / 2 : 2, insideY = c.rotated ? 2 : h / 2;
        EXPECT_EQ(pixel(sheet.get(), x + insideX, y + insideY), c.fill);
        EXPECT_EQ(pixel(sheet.get(), x + w / 2, y + 2), c.fill);
        EXPECT_NE(pixel(sheet.get(), x + w, y + h / 2), c.fill); // just outside: not this frame
        regions.push_back({x, y, w, h});
    }
    // The turned frame is the same picture as its upright twin file, turned 90° clockwise:
    // upright (px, py) sits at (h - 1 - py, px) in the region.
    SurfacePtr upright = loadRgba(m_out.file("Images/upright/turned.png"));
    ASSERT_NE(upright, nullptr);
    int mismatches = 0;
    for (int py = 0; py < upright->h; ++py) {
        for (int px = 0; px < upright->w; ++px) {
            Rgba placed = pixel(sheet.get(), regions[1].x + upright->h - 1 - py, regions[1].y + px);
            mismatches += placed == pixel(upright.get(), px, py) ? 0 : 1;
        }
    }
    EXPECT_EQ(mismatches, 0);

    for (size_t a = 0; a < regions.size(); ++a) {
        for (size_t b = a + 1; b < regions.size(); ++b)
            EXPECT_FALSE(SDL_HasIntersection(&regions[a], &regions[b])) << a << " overlaps " << b;
    }
}

TEST_F(GeneratorTest, CharacterMapHasOneDrawnDigitPerCell)
{
    ASSERT_EQ(generate().exitCode, 0);
    SurfacePtr map = loadRgba(m_out.file("Images/Text/digits.png"));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->w, 120);
    ASSERT_EQ(map->h, 18);
    std::vector<int> inkPerCell(10, 0);
    for (int y = 0; y < map->h; ++y) {
        for (int x = 0; x < map->w; ++x)
            inkPerCell[x / 12] += pixel(map.get(), x, y).a > 128 ? 1 : 0;
    }
    for (int cell = 0; cell < 10; ++cell)
        EXPECT_GT(inkPerCell[cell], 8) << "digit " << cell;
    EXPECT_LT(inkPerCell[1], inkPerCell[8]); // the digits differ: a '1' holds less ink than an '8'
}

TEST_F(GeneratorTest, SoundsFontAndPagesAreWritten)
{
    ASSERT_EQ(generate().exitCode, 0);
    std::string wav = readFile(m_out.file("Sound/beep.wav"));
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(little(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(little(wav, 16, 4), 16u);
    EXPECT_EQ(little(wav, 20, 2), 1u); // PCM
    EXPECT_EQ(little(wav, 22, 2), 1u); // mono
    uint32_t rate = little(wav, 24, 4), byteRate = little(wav, 28, 4);
    EXPECT_EQ(byteRate, rate * 2);
    EXPECT_EQ(little(wav, 32, 2), 2u);
    EXPECT_EQ(little(wav, 34, 2), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(little(wav, 40, 4), wav.size() - 44);
    EXPECT_NEAR(double(little(wav, 40, 4)) / byteRate, 0.25, 1e-3);

    // Music decodes with the audio engine's own decoder, chosen by the .mp3 name.
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
    Mix_Music* music = Mix_LoadMUS(m_out.file("Sound/theme.mp3").c_str());
    ASSERT_NE(music, nullptr) << Mix_GetError();
    EXPECT_EQ(Mix_GetMusicType(music), MUS_MP3);
    EXPECT_NEAR(Mix_MusicDuration(music), 1.5, 0.05);
    Mix_FreeMusic(music);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);

    EXPECT_EQ(readFile(m_out.file("Fonts/Test.ttf")), readFile(kFontSource));
    std::string page = readFile(m_out.file("script/terms.html"));
    EXPECT_NE(page.find("<title>Terms &amp; &lt;Rules&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("<p>첫째 문단</p>"), std::string::npos);
}

TEST_F(GeneratorTest, UserFilesSurviveLaterRuns)
{
    const std::string userArt = "user art, not a placeholder";
    writeFile(m_out.file("Images/plain.png"), userArt); // dropped before the first run
    ASSERT_EQ(generate().exitCode, 0);
    EXPECT_EQ(readFile(m_out.file("Images/plain.png")), userArt);

    // After a run: one placeholder replaced, one atlas sheet replaced, one placeholder deleted.
    writeFile(m_out.file("Images/ring.png"), userArt);
    writeFile(m_out.file("Images/ui_sheet.png"), userArt);
    std::string plist = readFile(m_out.file("Images/ui.plist"));
    std::filesystem::remove(m_out.file("Images/npc/4.png"));
    ASSERT_EQ(generate().exitCode, 0);
    EXPECT_EQ(readFile(m_out.file("Images/plain.png")), userArt);
    EXPECT_EQ(readFile(m_out.file("Images/ring.png")), userArt);
    EXPECT_EQ(readFile(m_out.file("Images/ui_sheet.png")), userArt);
    EXPECT_EQ(readFile(m_out.file("Images/ui.plist")), plist);
    EXPECT_TRUE(std::filesystem::exists(m_out.file("Images/npc/4.png")));

    // The placeholder plist is still ours: once the user's sheet goes, the pair comes back.
    std::filesystem::remove(m_out.file("Images/ui_sheet.png"));
    ASSERT_EQ(generate().exitCode, 0);
    EXPECT_NE(loadRgba(m_out.file("Images/ui_sheet.png")), nullptr);
    EXPECT_EQ(readFile(m_out.file("Images/ring.png")), userArt);
}

// A run that stops part-way (killed, or a write that fails) has already replaced some files; the
// next run must still know them as its own, or old art would be kept as a user's forever.
TEST_F(GeneratorTest, ARunCutShortLeavesNoFileToPassForAUsers)
{
    auto withPlainColour = [](const std::string& colour) {
        std::string text = kManifest;
        for (size_t at = text.find("#c86432"); at != std::string::npos; at = text.find("#c86432", at))
            text.replace(at, 7, colour);
        return text;
    };
    ASSERT_EQ(generate().exitCode, 0);

    // The art changes, and the next run fails after its pictures: a file stands where a folder must be.
    writeFile(m_manifest, withPlainColour("#1e90ff"));
    std::filesystem::remove_all(m_out.file("Sound"));
    writeFile(m_out.file("Sound"), "in the way");
    ASSERT_EQ(generate().exitCode, 1);
    std::filesystem::remove(m_out.file("Sound"));

    // The art changes again: every file must follow it.
    writeFile(m_manifest, withPlainColour("#32c850"));
    ASSERT_EQ(generate().exitCode, 0);
    TempDir fresh;
    ASSERT_EQ(runGenerator(m_manifest, fresh.path, m_scratch.path).exitCode, 0);
    for (const char* path : {"Images/plain.png", "Images/Back/panel.png", "Sound/beep.wav"})
        EXPECT_EQ(readFile(m_out.file(path)), readFile(fresh.file(path))) << path;
}

TEST_F(GeneratorTest, BadEntriesAreNamedAndNothingIsWritten)
{
    struct Case
    {
        const char* what;
        std::string from, to; // one edit of the good manifest
        const char* named;    // what the error line must name
    };
    const Case cases[] = {
        {"negative width", "[30, 20]", "[-30, 20]", "images[0] \"Images/plain.png\""},
        {"huge height", "[24, 24]", "[24, 100000]", "images[1] \"Images/Back/round.png\""},
        {"missing size", "\"size\": [50, 40], ", "", "images[2] \"Images/ring.png\": missing \"size\""},
        {"unknown shape", "\"frame\"", "\"star\"", "unknown shape \"star\""},
        {"bad colour", "#c86432", "c86432", "images[0] \"Images/plain.png\": \"colour\""},
        {"pattern without %d", "Images/npc/%d.png", "Images/npc/x.png", "series[0] \"Images/npc/x.png\""},
        {"reversed range", "[3, 4]", "[4, 3]", "series[0]"},
        {"frame without name", "\"name\": \"ui/small.png\", ", "", "frames[2]: missing \"name\""},
        {"frame without any colour", "\"colour\": \"#a0a0a0\", ", "", "frames[2] \"ui/small.png\""},
        {"rotated not a flag", "\"rotated\": true", "\"rotated\": 1", "\"ui/turned.png\""},
        {"silent tone", "\"tone\": 880", "\"tone\": 0", "sounds[0] \"Sound/beep.wav\""},
        {"no duration", "\"duration\": 0.25, ", "", "sounds[0] \"Sound/beep.wav\": missing \"duration\""},
        {"path outside", "script/terms.html", "../terms.html", "\"../terms.html\""},
        {"twice", "Images/ring.png", "Images/plain.png", "\"Images/plain.png\": declared twice"},
        {"not JSON", "\"pages\"", "pages", "not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = kManifest;
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        writeFile(m_manifest, text);
        TempDir out;
        GeneratorRun run = runGenerator(m_manifest, out.path, m_scratch.path);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errors.find(c.named), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(out.file("Fonts/Test.ttf")));
    }
}

} // namespace
