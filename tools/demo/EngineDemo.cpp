// Renders the engine's demo scene headless and writes one screenshot:
//   anvilcrest-engine-demo OUTPUT.png [FONT.ttf] [--sessions N --images DIR]
// A check that drawing works on this machine without a window.
//
// --sessions N plays the demo N times in one process, each time with a sprite for every
// PNG in DIR (the generated game art, say), a counter that changes every frame, a frame
// read back every frame and a lost GL context half-way, then tears it all down; run under
// heaptrack, ten sessions must hold no more than one (bench/memory/memory.sh).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "engine/render/ImageWriter.h"
#include "engine/render/Renderer.h"

using namespace engine;

namespace {

// A w × h image in two colours split down the middle, made in memory.
Texture2D* twoColourTexture(int w, int h, Color3B left, Color3B right)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Color3B c = x < w / 2 ? left : right;
            uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
        }
    return Texture2D::createWithPixels(std::move(pixels), w, h);
}

Scene* buildScene(const std::string& font)
{
    Scene* scene = Scene::create();
    scene->addChild(LayerColor::create(Color4B(30, 34, 52, 255)));
    LayerColor* panel = LayerColor::create(Color4B(200, 60, 60, 200), 400, 300);
    panel->setPosition(100, 300);
    scene->addChild(panel, 1);

    Texture2D* texture = twoColourTexture(128, 64, {240, 200, 60}, {60, 160, 240});
    for (int i = 0; i < 6; ++i) {
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setPosition(650 + 90.0f * static_cast<float>(i), 200);
        sprite->setRotation(15.0f * static_cast<float>(i));
        sprite->setScale(0.5f + 0.1f * static_cast<float>(i));
        scene->addChild(sprite, 2);
        sprite->runAction(RepeatForever::create(RotateBy::create(1, 90)));
    }
    if (Label* title = Label::createWithTTF("Anvilcrest 엔진 데모", font, 56)) {
        title->enableOutline(Color3B::BLACK, 3);
        title->setPosition(640, 620);
        scene->addChild(title, 3);
    }
    if (Label* body =
            Label::createWithTTF("장비를 강화하고, 인챈트하고, 전투에 나서세요. Upgrade, enchant and fight.",
                                 font, 28, Size(420, 0), TextHAlignment::Center)) {
        body->setPosition(300, 450);
        body->setColor({255, 240, 200});
        scene->addChild(body, 3);
    }
    return scene;
}

std::vector<std::string> pngFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().extension() == ".png")
            files.push_back(std::filesystem::absolute(entry.path()).string());
    std::sort(files.begin(), files.end()); // the same scene every run
    return files;
}

// One session: the demo scene with the images in a grid and a running counter, 60 frames
// read back, the GL context lost at frame 30; then the scene goes and its textures with it.
void playSession(const std::string& font, const std::vector<std::string>& images)
{
    Director* director = Director::getInstance();
    Scene* scene = buildScene(font);
    for (size_t i = 0; i < images.size(); ++i) {
        if (Sprite* sprite = Sprite::create(images[i])) {
            float side = std::max(sprite->getContentSize().width, sprite->getContentSize().height);
            sprite->setScale(side > 0 ? 60 / side : 1);
            sprite->setPosition(40 + 64.0f * static_cast<float>(i % 19),
                                40 + 64.0f * static_cast<float>(i / 19));
            scene->addChild(sprite, 4);
        }
    }
    Label* counter = Label::createWithTTF("0", font, 28);
    if (counter) {
        counter->setPosition(1100, 680);
        scene->addChild(counter, 5);
    }
    director->replaceScene(scene);
    std::vector<uint8_t> frame;
    for (int i = 0; i < 60; ++i) {
        if (counter)
            counter->setString(std::to_string(1000000 + i * 37));
        if (i == 30)
            Renderer::current()->recreateContext();
        director->mainLoop(1.0f / 60);
        Renderer::current()->readPixels(frame);
    }
    director->replaceScene(Scene::create());
    director->mainLoop(1.0f / 60);
    TextureCache::getInstance().removeUnusedTextures();
}

} // namespace

int main(int argc, char** argv)
{
    std::string output, font = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf", images;
    long sessions = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sessions") == 0 && i + 1 < argc)
            sessions = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--images") == 0 && i + 1 < argc)
            images = argv[++i];
        else if (output.empty())
            output = argv[i];
        else
            font = argv[i];
    }
    if (output.empty() || sessions < 0 || sessions > 1000) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [FONT.ttf] [--sessions N --images DIR] (N up to 1000)\n",
                     argv[0]);
        return 2;
    }

    Director* director = Director::getInstance();
    GLView* view = GLView::create(1280, 720);
    if (!view->hasRenderer()) {
        std::fprintf(stderr, "no GL renderer available\n");
        return 1;
    }
    view->setDesignResolutionSize(1280, 720);
    director->setOpenGLView(view);
    if (sessions > 0) {
        std::vector<std::string> files = pngFiles(images);
        director->runWithScene(Scene::create());
        for (long i = 0; i < sessions; ++i)
            playSession(font, files);
        std::printf("played %ld sessions with %zu images\n", sessions, files.size());
        director->replaceScene(buildScene(font));
    } else {
        director->runWithScene(buildScene(font));
    }
    for (int i = 0; i < 30; ++i)
        director->mainLoop(1.0f / 60);

    int width = 0, height = 0;
    std::vector<uint8_t> pixels = Renderer::current()->readPixels(width, height);
    if (!writePng(output, pixels, width, height))
        return 1;
    std::printf("wrote %s (%dx%d)\n", output.c_str(), width, height);
    director->end();
    return 0;
}
