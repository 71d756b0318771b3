#include "LoadingScene.h"

#include <map>

#include "BaseLayer.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr const char* kLoadingPicture = "Images/loading.png";

std::map<int, LoadingScene::Builder>& builders()
{
    static std::map<int, LoadingScene::Builder> targets;
    return targets;
}

} // namespace

LoadingScene* LoadingScene::sceneWithTargetScene(int target)
{
    auto* scene = new LoadingScene(target);
    scene->autorelease();
    if (Sprite* picture = Sprite::create(kLoadingPicture)) {
        const Size win = Director::getInstance()->getWinSize();
        picture->setPosition(win.width / 2, win.height / 2);
        scene->addChild(picture);
    }
    scene->scheduleUpdate();
    return scene;
}

void LoadingScene::replaceSceneWithRoot(Layer* root)
{
    Scene* scene = Scene::create();
    scene->addChild(root, 0, BaseLayer::kRootLayerTag);
    // The host's recorder marks each screen change of a session with this line.
    engine::log("Screen: %s", root->typeName());
    Director::getInstance()->replaceScene(scene);
}

void LoadingScene::setTarget(int target, Builder build)
{
    builders()[target] = build;
}

void LoadingScene::update(float)
{
    unscheduleUpdate();
    auto target = builders().find(m_nTargetScene);
    if (target != builders().end() && target->second)
        replaceSceneWithRoot(target->second());
}
