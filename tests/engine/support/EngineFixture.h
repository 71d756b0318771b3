#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"

// A logic-only engine (no GL) with a fresh director, 1280 × 720 design units
// on a frame of the same size, and the log captured.
class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine::setLogSink([this](const std::string& line) { logLines.push_back(line); });
        director()->reset();
        engine::GLView::setRenderingEnabled(false);
        engine::GLView* view = engine::GLView::create(1280, 720);
        view->setDesignResolutionSize(1280, 720);
        director()->setOpenGLView(view);
    }

    void TearDown() override
    {
        director()->reset();
        engine::GLView::setRenderingEnabled(true);
        engine::setLogSink({});
    }

    static engine::Director* director() { return engine::Director::getInstance(); }

    // Runs a scene and lets it enter the stage.
    engine::Scene* runScene()
    {
        engine::Scene* scene = engine::Scene::create();
        director()->runWithScene(scene);
        director()->mainLoop(0);
        return scene;
    }

    // 1/64 s frames add up exactly in floating point.
    static constexpr float kFrame = 1.0f / 64;

    void frames(int count, float dt = kFrame)
    {
        for (int i = 0; i < count; ++i)
            director()->mainLoop(dt);
    }

    // Taps in design units (converted to the frame's top-left pixel origin).
    void tap(float x, float y, int id = 1)
    {
        float fy = 720 - y;
        director()->handleTouchBegan(id, x, fy);
        director()->handleTouchEnded(id, x, fy);
    }

    std::vector<std::string> logLines;
};
