// Renders the engine's demo scene headless and writes one screenshot:
//   anvilcrest-engine-demo OUTPUT.png [FONT.ttf]
// A check that drawing works on this machine without a window.

#include <cstdio>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [FONT.ttf]\n", argv[0]);
        return 2;
    }
    std::string font = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

    Director* director = Director::getInstance();
    GLView* view = GLView::create(1280, 720);
    if (!view->hasRenderer()) {
        std::fprintf(stderr, "no GL renderer available\n");
        return 1;
    }
    view->setDesignResolutionSize(1280, 720);
    director->setOpenGLView(view);
    director->runWithScene(buildScene(font));
    for (int i = 0; i < 30; ++i)
        director->mainLoop(1.0f / 60);

    int width = 0, height = 0;
    std::vector<uint8_t> pixels = Renderer::current()->readPixels(width, height);
    if (!writePng(argv[1], pixels, width, height))
        return 1;
    std::printf("wrote %s (%dx%d)\n", argv[1], width, height);
    director->end();
    return 0;
}
