#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "FixtureServer.h"
#include "GameSettings.h"
#include "ModuleTest.h"

#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Scene.h"

#ifndef ANVIL_ASSET_DIR
#define ANVIL_ASSET_DIR ""
#endif
#ifndef ANVIL_DATA_DIR
#define ANVIL_DATA_DIR ""
#endif

// Screens under test: a fresh director with a logic-only 1280 × 720 view
// (no GL), resources from the generated assets and data/, and the game
// server setting pointed at a scripted fixture server on 127.0.0.1.
class ScreenTest : public ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        engine::FileUtils::getInstance().setSearchPaths({ANVIL_ASSET_DIR, ANVIL_DATA_DIR});
        engine::Director* director = engine::Director::getInstance();
        director->reset();
        engine::GLView::setRenderingEnabled(false);
        engine::GLView* view = engine::GLView::create(1280, 720);
        view->setDesignResolutionSize(1280, 720);
        director->setOpenGLView(view);
        GameSettings::getInstance().gameServer = server.address();
        GameSettings::getInstance().httpTotalTimeoutSeconds = 2;
    }

    void TearDown() override
    {
        engine::Director::getInstance()->reset();
        GameSettings::getInstance().resetToDefaults();
        ModuleTest::TearDown();
    }

    // Runs `root` as the only child of a new scene under `tag` and lets it enter the stage.
    engine::Scene* runWithRoot(engine::Node* root, int tag)
    {
        engine::Scene* scene = engine::Scene::create();
        scene->addChild(root, 0, tag);
        engine::Director::getInstance()->runWithScene(scene);
        stepFrame();
        return scene;
    }

    // Frames until `done()` holds, bounded by 5 s of wall time; false on time-out.
    bool stepUntil(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            stepFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Frames of kFrameTime covering `seconds` of game time.
    void stepSeconds(float seconds)
    {
        for (float t = 0; t < seconds; t += kFrameTime)
            stepFrame();
    }

    // A tap in design units.
    void tap(float x, float y)
    {
        engine::Director::getInstance()->handleTouchBegan(1, x, 720 - y);
        engine::Director::getInstance()->handleTouchEnded(1, x, 720 - y);
    }

    FixtureServer server;
};
