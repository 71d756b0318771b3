// One game-like frame at 1280 × 720: 200 sprites, 40 labels (half of them Korean)
// and 50 running actions.
//   FrameUpdate             — scheduler and actions only (a logic-only director)
//   FrameUpdateDrawReadBack — the whole frame: update, draw, and the frame read back
//   EmptyFrameDrawReadBack  — what every frame pays whatever the scene: the clear, the
//                             submission and the read-back of an empty scene
//   CounterLabel            — a gold counter whose text changes every frame (28 points,
//                             thousands separators): the new text and its upload
// The CPU column is the main thread's own time; Mesa's rasteriser threads are not in it.
// Run: engine_frame_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/render/Renderer.h"

using namespace engine;

namespace {

const char* const kFont = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
constexpr int kSprites = 200;
constexpr int kLabels = 40;
constexpr int kActions = 50;
constexpr float kFrame = 1.0f / 60;

// A 48 × 48 gradient so sprites sample real texels.
Texture2D* makeTexture()
{
    constexpr int side = 48;
    std::vector<uint8_t> rgba(side * side * 4);
    for (int i = 0; i < side * side; ++i) {
        rgba[i * 4 + 0] = static_cast<uint8_t>(i % side * 5);
        rgba[i * 4 + 1] = static_cast<uint8_t>(i / side * 5);
        rgba[i * 4 + 2] = 128;
        rgba[i * 4 + 3] = 255;
    }
    return Texture2D::createWithPixels(std::move(rgba), side, side);
}

// A fresh director on a 1280 × 720 view; false when drawing is asked for and GLES2 is missing.
bool startDirector(bool rendering)
{
    Director* director = Director::getInstance();
    director->reset();
    GLView::setRenderingEnabled(rendering);
    GLView* view = GLView::create(1280, 720);
    view->setDesignResolutionSize(1280, 720);
    director->setOpenGLView(view);
    return !rendering || view->hasRenderer();
}

// Frames of the running scene, each one drawn and read back.
void drawAndReadBackFrames(benchmark::State& state)
{
    Director* director = Director::getInstance();
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        director->mainLoop(kFrame);
        Renderer::current()->readPixels(pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// Builds the scene and lets it enter the stage. Returns false when a part is missing.
bool buildScene(bool rendering)
{
    if (!startDirector(rendering))
        return false;
    Director* director = Director::getInstance();

    Scene* scene = Scene::create();
    scene->addChild(LayerColor::create({30, 30, 40, 255}));
    Texture2D* texture = makeTexture();
    Sprite* first = nullptr;
    for (int i = 0; i < kSprites; ++i) {
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setPosition(static_cast<float>(40 + i % 20 * 60), static_cast<float>(40 + i / 20 * 65));
        sprite->setRotation(static_cast<float>(i * 7 % 360));
        scene->addChild(sprite, i % 3);
        if (i == 0)
            first = sprite;
        if (i < kActions) {
            sprite->runAction(RepeatForever::create(Sequence::create(
                MoveBy::create(0.5f, {30, 0}), RotateBy::create(0.25f, 90), MoveBy::create(0.5f, {-30, 0}))));
        }
    }
    for (int i = 0; i < kLabels; ++i) {
        std::string text = i % 2 ? "강화 성공 +" + std::to_string(i) : "Upgrade +" + std::to_string(i);
        Label* label = Label::createWithTTF(text, kFont, 22);
        if (!label)
            return false;
        label->setPosition(static_cast<float>(100 + i % 8 * 150), static_cast<float>(80 + i / 8 * 130));
        scene->addChild(label, 5);
    }
    director->runWithScene(scene);
    director->mainLoop(0);

    // The measured frames must really step the actions: a few frames move the first sprite.
    Vec2 start = first->getPosition();
    for (int i = 0; i < 6; ++i)
        director->mainLoop(kFrame);
    return first->getPosition().x > start.x;
}

void FrameUpdate(benchmark::State& state)
{
    if (!buildScene(false)) {
        state.SkipWithError("the scene could not be built, or its actions do not run");
        return;
    }
    Director* director = Director::getInstance();
    for (auto _ : state)
        director->mainLoop(kFrame);
    director->reset();
}
BENCHMARK(FrameUpdate)->Unit(benchmark::kMicrosecond);

void FrameUpdateDrawReadBack(benchmark::State& state)
{
    if (!buildScene(true)) {
        state.SkipWithError("no headless GLES2 context, a missing font, or actions that do not run");
        return;
    }
    drawAndReadBackFrames(state);
    state.counters["draw_calls"] = Renderer::current()->drawCallsLastFrame();
    Director::getInstance()->reset();
}
BENCHMARK(FrameUpdateDrawReadBack)->Unit(benchmark::kMillisecond);

// A director drawing 1280 × 720 with a new empty scene running; nullptr without a GLES2 context.
Scene* runOffscreen()
{
    if (!startDirector(true))
        return nullptr;
    Scene* scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->mainLoop(0);
    return scene;
}

void EmptyFrameDrawReadBack(benchmark::State& state)
{
    if (!runOffscreen()) {
        state.SkipWithError("no headless GLES2 context");
        return;
    }
    drawAndReadBackFrames(state);
    Director::getInstance()->reset();
}
BENCHMARK(EmptyFrameDrawReadBack)->Unit(benchmark::kMillisecond);

// "1,234,567": the counter's text as the main screen shows it.
std::string withSeparators(long value)
{
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

void CounterLabel(benchmark::State& state)
{
    Scene* scene = runOffscreen();
    Label* counter = scene ? Label::createWithTTF("0", kFont, 28) : nullptr;
    if (!counter) {
        state.SkipWithError("no headless GLES2 context, or a missing font");
        return;
    }
    counter->setAnchorPoint({1, 0.5f});
    counter->setPosition(296, 680);
    scene->addChild(counter, 5);
    long gold = 1234567;
    for (auto _ : state) {
        gold += 37; // a new text every frame, as while the counter rolls
        counter->setString(withSeparators(gold));
        benchmark::DoNotOptimize(counter->getTexture()->glName()); // the upload, as drawing does it
        AutoreleasePool::instance().drain();                       // the frame's end
    }
    state.counters["width"] = counter->getContentSize().width;
    Director::getInstance()->reset();
}
BENCHMARK(CounterLabel)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
