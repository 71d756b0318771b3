// Whole scenes drawn by the director into a real headless GLES2 frame and read back.
#include <gtest/gtest.h>

#include "SceneRenderFixture.h"
#include "engine/engine.h"
#include "engine/render/ImageWriter.h"
#include "engine/render/Renderer.h"

using namespace engine;
using rendertest::pixelAt;

namespace {

constexpr Color4B kBlack{0, 0, 0, 255};
constexpr Color4B kRed{255, 0, 0, 255};
constexpr Color4B kGreen{0, 255, 0, 255};
constexpr Color4B kBlue{0, 0, 255, 255};
constexpr Color4B kYellow{255, 255, 0, 255};
const char* const kKoreanFont = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

class SceneRender : public SceneRenderFixture
{
protected:
    // A 64 × 64 image of four coloured quadrants, saved as a PNG fixture.
    void writeQuadrants(const std::string& name)
    {
        const Color4B quadrants[4] = {kRed, kGreen, kBlue, kYellow}; // TL, TR, BL, BR
        ASSERT_TRUE(writePng(fixtures.file(name), rendertest::quadrantImage(64, 64, quadrants), 64, 64));
    }
};

TEST_F(SceneRender, RedLayerOverBlueLayerIsRedOnlyWhereTheyOverlap)
{
    scene->addChild(LayerColor::create(kBlue), 0);
    LayerColor* red = LayerColor::create(kRed, 400, 300);
    red->setPosition(100, 200); // a layer's position is its bottom-left corner
    scene->addChild(red, 1);

    std::vector<uint8_t> pixels = drawFrame();

    struct Probe
    {
        int x, y;
        Color4B expected;
    } probes[] = {
        {100, 200, kRed},  {499, 499, kRed},  {300, 350, kRed},  {99, 350, kBlue},
        {500, 350, kBlue}, {300, 199, kBlue}, {300, 500, kBlue}, {1279, 719, kBlue},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(at(pixels, p.x, p.y), p.expected) << "at " << p.x << ", " << p.y;
}

// Frames that draw nothing still run the game; the frame keeps what was last
// drawn until a frame draws again, and a redraw shows the game as it stands.
TEST_F(SceneRender, FramesWithDrawingOffRunTheGameAndLeaveTheLastPicture)
{
    scene->addChild(LayerColor::create(kBlue), 0);
    LayerColor* red = LayerColor::create(kRed, 200, 200);
    scene->addChild(red, 1);
    EXPECT_EQ(at(drawFrame(), 700, 350), kBlue);

    director()->setFrameDrawing(false);
    red->runAction(MoveTo::create(0.5f, Vec2(600, 250)));
    for (int i = 0; i < 10; ++i)
        director()->mainLoop(0.1f);
    EXPECT_EQ(red->getPosition(), Vec2(600, 250)); // the move ran to its end
    EXPECT_EQ(red->getNumberOfRunningActions(), 0u);
    int width = 0, height = 0;
    EXPECT_EQ(at(engine::Renderer::current()->readPixels(width, height), 700, 350), kBlue); // nothing drawn

    director()->drawScene();
    EXPECT_EQ(at(engine::Renderer::current()->readPixels(width, height), 700, 350), kRed);
    director()->setFrameDrawing(true);
    EXPECT_EQ(at(drawFrame(), 700, 350), kRed);
    EXPECT_EQ(at(drawFrame(), 100, 100), kBlue);
}

TEST_F(SceneRender, SpriteRotated90DegreesShowsItsImageTurnedClockwise)
{
    writeQuadrants("quadrants.png");
    Sprite* sprite = Sprite::create("quadrants.png");
    ASSERT_NE(sprite, nullptr);
    sprite->setPosition(640, 360);
    sprite->setRotation(90);
    scene->addChild(sprite);

    std::vector<uint8_t> pixels = drawFrame();

    // Turned a quarter clockwise: the top-left quadrant is now top-right, and so on round.
    EXPECT_EQ(at(pixels, 640 - 16, 360 + 16), kBlue);   // top-left shows the old bottom-left
    EXPECT_EQ(at(pixels, 640 + 16, 360 + 16), kRed);    // top-right shows the old top-left
    EXPECT_EQ(at(pixels, 640 + 16, 360 - 16), kGreen);  // bottom-right shows the old top-right
    EXPECT_EQ(at(pixels, 640 - 16, 360 - 16), kYellow); // bottom-left shows the old bottom-right
    EXPECT_EQ(at(pixels, 640 - 40, 360), kBlack);       // nothing outside the 64 × 64 square
    EXPECT_EQ(at(pixels, 640, 360 + 40), kBlack);
}

// A sprite names the frame it shows, however the frame reached it: by name, as a frame of the cache,
// as an animation's frame, or as the picture an animation restores.
TEST_F(SceneRender, ASpriteNamesTheFrameItShows)
{
    writeQuadrants("sheet.png");
    Texture2D* sheet = TextureCache::getInstance().addImage("sheet.png");
    ASSERT_NE(sheet, nullptr);
    SpriteFrameCache& frames = SpriteFrameCache::getInstance();
    frames.addSpriteFrame(SpriteFrame::create(sheet, Rect(0, 0, 32, 32)), "first.png");
    frames.addSpriteFrame(SpriteFrame::create(sheet, Rect(32, 0, 32, 32)), "second.png");
    frames.addSpriteFrame(SpriteFrame::create(sheet, Rect(0, 32, 32, 32)), "third.png");

    Sprite* sprite = Sprite::createWithSpriteFrameName("first.png");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getSourceName(), "first.png");
    sprite->setSpriteFrame(frames.getSpriteFrameByName("second.png"));
    EXPECT_EQ(sprite->getSourceName(), "second.png");
    EXPECT_EQ(sprite->describeContent(), "second.png");

    Animation* animation = Animation::createWithSpriteFrames(
        {frames.getSpriteFrameByName("first.png"), frames.getSpriteFrameByName("third.png")}, 0.1f);
    animation->setRestoreOriginalFrame(true);
    Animate* animate = Animate::create(animation);
    animate->startWithTarget(sprite);
    animate->update(0.75f);
    EXPECT_EQ(sprite->getSourceName(), "third.png");
    animate->stop();
    EXPECT_EQ(sprite->getSourceName(), "second.png");
    EXPECT_EQ(sprite->getTextureRect().origin, Vec2(32, 0));
}

TEST_F(SceneRender, RecreatedContextRedrawsTheSamePixels)
{
    writeQuadrants("quadrants.png");
    scene->addChild(LayerColor::create({40, 80, 120, 255}), 0);
    Sprite* sprite = Sprite::create("quadrants.png");
    ASSERT_NE(sprite, nullptr);
    sprite->setPosition(300, 300);
    sprite->setScale(2);
    sprite->setRotation(30);
    scene->addChild(sprite, 1);
    Label* label = Label::createWithTTF("Context 복구", kKoreanFont, 40);
    ASSERT_NE(label, nullptr);
    label->setPosition(800, 400);
    scene->addChild(label, 2);

    std::vector<uint8_t> before = drawFrame();
    ASSERT_EQ(at(before, 300, 300 + 32), kRed) << "the sprite must be drawn before the context is lost";
    ASSERT_TRUE(Renderer::current()->recreateContext());
    std::vector<uint8_t> after = drawFrame();

    ASSERT_EQ(after.size(), before.size());
    size_t differing = 0;
    for (size_t i = 0; i < before.size(); i += 4)
        differing += !std::equal(before.begin() + i, before.begin() + i + 4, after.begin() + i);
    EXPECT_EQ(differing, 0u) << "pixels that differ after the context was re-created";
}

TEST_F(SceneRender, ACounterDrawsEachNewTextIntoItsOwnTextureAndLeavesASharedOneAlone)
{
    Label* counter = Label::createWithTTF("1,234,567", kKoreanFont, 28);
    ASSERT_NE(counter, nullptr);
    counter->setPosition(640, 360);
    scene->addChild(counter);
    drawFrame();
    Texture2D* own = counter->getTexture();

    counter->setString("7,654,321");
    EXPECT_EQ(counter->getTexture(), own) << "a texture only the label holds is drawn into again";
    std::vector<uint8_t> redrawn = drawFrame();

    RefPtr<Label> kept(counter); // off the stage, still ours
    counter->removeFromParent();
    Label* fresh = Label::createWithTTF("7,654,321", kKoreanFont, 28);
    ASSERT_NE(fresh, nullptr);
    fresh->setPosition(640, 360);
    scene->addChild(fresh);
    EXPECT_TRUE(drawFrame() == redrawn) << "the redrawn counter differs from a new label of its text";

    // Another sprite shows the counter's picture: the next text goes to a texture of its own.
    Sprite* copy = Sprite::createWithTexture(own);
    int shownWidth = own->getPixelsWide();
    counter->setString("1");
    EXPECT_NE(counter->getTexture(), own);
    EXPECT_EQ(copy->getTexture()->getPixelsWide(), shownWidth);
    EXPECT_LT(counter->getContentSize().width, static_cast<float>(shownWidth));
}

TEST_F(SceneRender, KoreanLabelDrawsPixelsWhereItIsAndNowhereElse)
{
    Label* label = Label::createWithTTF("강화 성공! 무기 +7", kKoreanFont, 36);
    ASSERT_NE(label, nullptr);
    label->setPosition(640, 360);
    scene->addChild(label);

    std::vector<uint8_t> pixels = drawFrame();

    Rect box = label->getBoundingBox();
    ASSERT_GT(box.size.width, 200) << "a label of nine syllables and signs at 36 pt";
    int inside = 0, outside = 0;
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            if (at(pixels, x, y) == kBlack)
                continue;
            bool within = box.containsPoint({static_cast<float>(x), static_cast<float>(y)});
            ++(within ? inside : outside);
        }
    }
    // The glyphs cover a fair share of their box, and nothing is drawn outside it.
    EXPECT_GT(inside, box.size.width * box.size.height / 20);
    EXPECT_EQ(outside, 0);
}

} // namespace

namespace {

// Rows of solid red, 200 × 80 each, five of them.
class RedRows : public TableViewDataSource
{
public:
    unsigned numberOfCellsInTableView(TableView*) override { return 5; }
    Size cellSizeForTable(TableView*) override { return {200, 80}; }
    TableViewCell* tableCellAtIndex(TableView* table, unsigned) override
    {
        TableViewCell* cell = table->dequeueCell();
        if (!cell) {
            cell = TableViewCell::create();
            cell->addChild(LayerColor::create(kRed, 200, 80));
        }
        return cell;
    }
};

} // namespace

TEST_F(SceneRender, TableRowsAreClippedToTheView)
{
    scene->addChild(LayerColor::create(kBlue), 0);
    RedRows rows;
    TableView* table = TableView::create(&rows, {200, 120}); // one and a half rows in view
    table->setPosition(100, 100);
    scene->addChild(table, 1);
    director()->mainLoop(0); // enters the stage and loads its rows

    std::vector<uint8_t> pixels = drawFrame();
    EXPECT_EQ(at(pixels, 150, 215), kRed);  // inside the view
    EXPECT_EQ(at(pixels, 150, 105), kRed);  // the half row, inside
    EXPECT_EQ(at(pixels, 150, 95), kBlue);  // the half row's overhang below the view
    EXPECT_EQ(at(pixels, 350, 150), kBlue); // beside it
}
