/*
 * Gives scene tests a running director on a real GL view and a way to read back what it drew.
 * SetUp installs the view before it starts an empty scene; a test adds nodes to that scene, calls
 * drawFrame and probes the returned pixels with at. The director, search paths and caches are
 * shared by the whole process, so TearDown puts them back for the next test.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/engine.h"
#include "engine/render/Renderer.h"

// A director drawing 1280 × 720 design units on a 1280 × 720 headless frame,
// with a temporary folder of generated images on the resource search path.
class SceneRenderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        director()->reset();
        engine::GLView::setRenderingEnabled(true);
        engine::GLView* view = engine::GLView::create(1280, 720);
        view->setDesignResolutionSize(1280, 720);
        director()->setOpenGLView(view);
        ASSERT_TRUE(view->hasRenderer()) << "no headless GLES2 context";
        savedSearchPaths = engine::FileUtils::getInstance().getSearchPaths();
        engine::FileUtils::getInstance().addSearchPath(fixtures.path);
        scene = engine::Scene::create();
        director()->runWithScene(scene);
    }

    void TearDown() override
    {
        director()->reset();
        engine::FileUtils::getInstance().setSearchPaths(savedSearchPaths);
        engine::SpriteFrameCache::getInstance().removeSpriteFrames();
        engine::TextureCache::getInstance().removeAllTextures();
        engine::AutoreleasePool::instance().drain();
    }

    static engine::Director* director() { return engine::Director::getInstance(); }

    // Runs one frame and reads it back.
    std::vector<uint8_t> drawFrame()
    {
        // A zero time step draws the scene without moving its actions forward.
        director()->mainLoop(0);
        int width = 0, height = 0;
        std::vector<uint8_t> pixels = engine::Renderer::current()->readPixels(width, height);
        EXPECT_EQ(width, 1280);
        EXPECT_EQ(height, 720);
        return pixels;
    }

    // The pixel under a design point (origin bottom-left).
    static engine::Color4B at(const std::vector<uint8_t>& pixels, float x, float y)
    {
        // Pixel rows run from the top, so y is flipped: y = 0 reads row 719 and y = 410 reads row
        // 309.
        return rendertest::pixelAt(pixels, 1280, static_cast<int>(x), 719 - static_cast<int>(y));
    }

    rendertest::TempDir fixtures;
    std::vector<std::string> savedSearchPaths;
    engine::Scene* scene = nullptr;
};
