#include "GameApp.h"

#include "HeroLayer.h"
#include "IntroLayer.h"
#include "LoadingScene.h"
#include "SoundManager.h"
#include "TitleLayer.h"
#include "urlstring.h"

#include "engine/base/Log.h"
#include "engine/base/RefPtr.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/platform/AudioEngine.h"
#include "engine/scene/Scene.h"

namespace {

constexpr double kAnimationInterval = 1.0 / 60;

engine::RefPtr<engine::GLView>& engineView()
{
    static engine::RefPtr<engine::GLView> view;
    return view;
}

} // namespace

GameApp::~GameApp()
{
    engine::AudioEngine::getInstance()->end();
}

void GameApp::setEngineView(engine::GLView* view)
{
    engineView() = view;
}

void GameApp::setResolutionSize(engine::Director* director, engine::GLView* view)
{
    if (!director || !view) {
        engine::log("Assert failed: setResolutionSize needs the director and the GL view");
        return;
    }
    view->setDesignResolutionSize(kDesignWidth, kDesignHeight);
}

bool GameApp::applicationDidFinishLaunching()
{
    engine::Director* director = engine::Director::getInstance();
    engine::GLView* view = engineView().get();
    director->setOpenGLView(view);
    setResolutionSize(director, view);
    director->setAnimationInterval(kAnimationInterval);
    director->setDisplayStats(false);
    RandomInit();
    SoundManager::sharedManager()->Load();
    nameLoadingTargets();

    engine::Scene* scene = engine::Scene::create();
    scene->addChild(IntroLayer::create());
    director->runWithScene(scene);
    return true;
}

void GameApp::nameLoadingTargets()
{
    LoadingScene::setTarget(LoadingScene::kTargetTitle,
                            []() -> engine::Layer* { return TitleLayer::create(); });
    LoadingScene::setTarget(LoadingScene::kTargetMainScreen,
                            []() -> engine::Layer* { return HeroLayer::create(); });
}

void GameApp::applicationDidEnterBackground()
{
    engine::Director::getInstance()->pause();
    engine::log("Pause Music - applicationDidEnterBackground");
    SoundManager::sharedManager()->PauseBackgroundMusic();
}

void GameApp::applicationWillEnterForeground()
{
    engine::Director::getInstance()->resume();
    engine::log("Resume Music - applicationWillEnterForeground");
    SoundManager::sharedManager()->ResumeBackgroundMusic();
}

void GameApp::applicationWillResignActive()
{
    engine::Director::getInstance()->pause();
    engine::log("Pause Music - applicationWillResignActive");
    SoundManager::sharedManager()->PauseBackgroundMusic();
}

void GameApp::applicationDidBecomeActive()
{
    engine::Director::getInstance()->resume();
    engine::log("Resume Music - applicationDidBecomeActive");
    SoundManager::sharedManager()->ResumeBackgroundMusic();
}
