#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "FixtureServer.h"
#include "GameSettings.h"
#include "ModuleTest.h"

#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/HttpClient.h"
#include "engine/render/ImageWriter.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"

#ifndef ANVIL_ASSET_DIR
#define ANVIL_ASSET_DIR ""
#endif
#ifndef ANVIL_DATA_DIR
#define ANVIL_DATA_DIR ""
#endif
#ifndef ANVIL_SCREENSHOT_DIR
#define ANVIL_SCREENSHOT_DIR ""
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
        engine::GLView::setRenderingEnabled(false);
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
    // Frames of no length wait for an answer without the game's timers running.
    bool stepUntil(const std::function<bool()>& done, float frameSeconds = kFrameTime)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            engine::Director::getInstance()->mainLoop(frameSeconds);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Waits, without game time passing, until every request sent so far has
    // been answered, then runs their completions; false on time-out.
    bool awaitAnswers()
    {
        const bool answered = stepUntil([] { return engine::HttpClient::transfersUnderWay() == 0; }, 0);
        engine::Director::getInstance()->mainLoop(0);
        return answered;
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

    // Pictures for people to look at ------------------------------------------

    // Switches to a real headless renderer with the generated art on the
    // search path. Empty when drawing can go ahead; otherwise why not (the art
    // named is not generated, or there is no GL context), for GTEST_SKIP.
    std::string startDrawing(std::initializer_list<const char*> neededAssets)
    {
        for (const char* needed : neededAssets)
            if (!std::filesystem::exists(std::string(ANVIL_ASSET_DIR) + "/" + needed))
                return std::string("the generated art is not in ") + ANVIL_ASSET_DIR +
                       " (build the anvilcrest_assets target)";
        engine::FileUtils::getInstance().setSearchPaths({ANVIL_ASSET_DIR, ANVIL_DATA_DIR});
        engine::Director* director = engine::Director::getInstance();
        director->reset();
        engine::GLView::setRenderingEnabled(true);
        engine::GLView* view = engine::GLView::create(1280, 720);
        view->setDesignResolutionSize(1280, 720);
        director->setOpenGLView(view);
        return view->hasRenderer() ? std::string() : std::string("no headless GLES2 context on this machine");
    }

    // The frame drawn last: RGBA, rows top-down, 1280 × 720.
    std::vector<uint8_t> readFrame()
    {
        int width = 0, height = 0;
        std::vector<uint8_t> rgba = engine::Renderer::current()->readPixels(width, height);
        EXPECT_EQ(width, 1280);
        EXPECT_EQ(height, 720);
        return rgba;
    }

    // An RGBA pixel at a design point (origin bottom-left), as one number.
    static uint32_t pixel(const std::vector<uint8_t>& rgba, int x, int y)
    {
        const size_t at = (static_cast<size_t>(719 - y) * 1280 + x) * 4;
        return rgba[at] << 24 | rgba[at + 1] << 16 | rgba[at + 2] << 8 | rgba[at + 3];
    }

    // Writes a frame to the build's screenshots folder (not part of the sources).
    void writeScreenshot(const std::vector<uint8_t>& rgba, const std::string& name)
    {
        std::filesystem::create_directories(ANVIL_SCREENSHOT_DIR);
        const std::string file = std::string(ANVIL_SCREENSHOT_DIR) + "/" + name;
        ASSERT_TRUE(engine::writePng(file, rgba, 1280, 720)) << file;
        EXPECT_GT(std::filesystem::file_size(file), 1000u);
        std::printf("wrote %s\n", file.c_str());
    }

    FixtureServer server;
};
