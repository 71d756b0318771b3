// The sprite race in our engine: one Sprite node per bunny under a Scene, moved every
// frame, the frame drawn by the director and read back (rows top-down).
#include <GLES2/gl2.h>
#include <cstdio>

#include "BunnyRace.h"
#include "engine/engine.h"
#include "engine/render/Renderer.h"

using namespace engine;

int main(int argc, char** argv)
{
    Director* director = Director::getInstance();
    GLView::setRenderingEnabled(true);
    GLView* view = GLView::create(bunnies::kWidth, bunnies::kHeight);
    view->setDesignResolutionSize(bunnies::kWidth, bunnies::kHeight);
    director->setOpenGLView(view);
    if (!view->hasRenderer()) {
        std::fprintf(stderr, "no headless GLES2 context\n");
        return 1;
    }
    // Held here: sprites are made long after the autorelease pool has drained.
    RefPtr<Texture2D> texture(
        Texture2D::createWithPixels(bunnies::texturePixels(), bunnies::kSide, bunnies::kSide));
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    director->mainLoop(0);

    std::vector<Sprite*> sprites;
    std::vector<uint8_t> frame;
    bunnies::race(
        reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
        [&](const std::vector<bunnies::Bunny>& herd) {
            while (sprites.size() > herd.size()) {
                sprites.back()->removeFromParentAndCleanup(true);
                sprites.pop_back();
            }
            while (sprites.size() < herd.size()) {
                Sprite* sprite = Sprite::createWithTexture(texture.get());
                sprite->setAnchorPoint({0, 0});
                scene->addChild(sprite);
                sprites.push_back(sprite);
            }
            for (size_t i = 0; i < herd.size(); ++i) // the herd counts y down from the top
                sprites[i]->setPosition(herd[i].x, bunnies::kHeight - bunnies::kSide - herd[i].y);
            director->mainLoop(1.0f / 60);
            Renderer::current()->readPixels(frame);
        },
        bunnies::countsFrom(argc, argv, 1));
    director->reset();
    return 0;
}
