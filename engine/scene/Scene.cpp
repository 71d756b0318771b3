/*
 * Creates autoreleased scenes sized to the director's window size, which is read once, in the
 * constructor.
 */
#include "engine/scene/Scene.h"

#include "engine/core/Director.h"

namespace engine {

Scene* Scene::create()
{
    auto* scene = new Scene();
    scene->autorelease();
    return scene;
}

Scene::Scene()
{
    setContentSize(Director::getInstance()->getWinSize());
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
}

} // namespace engine
