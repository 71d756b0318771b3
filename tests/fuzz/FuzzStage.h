#pragma once

// What every fuzz target of the game module shares: a writable folder of its
// own, the game's data on the search path, a logic-only director with the
// game's 1280 × 720 window (no GL, no JVM: host calls answer their defaults),
// and the log kept quiet so that the fuzzer's own output stays readable.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/EngineThread.h"
#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/HttpClient.h"
#include "engine/scene/Scene.h"

#ifndef ANVIL_DATA_DIR
#define ANVIL_DATA_DIR "data"
#endif

namespace fuzz {

inline std::filesystem::path writableFolder()
{
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("anvilcrest-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// Once per process.
inline void prepareStage()
{
    static const bool ready = [] {
        engine::setLogSink([](const std::string&) {});
        auto& files = engine::FileUtils::getInstance();
        files.setWritablePath(writableFolder().string() + "/");
        files.setSearchPaths({ANVIL_DATA_DIR});
        engine::GLView::setRenderingEnabled(false);
        engine::GLView* view = engine::GLView::create(1280, 720);
        view->setDesignResolutionSize(1280, 720);
        engine::Director::getInstance()->setOpenGLView(view);
        return true;
    }();
    (void)ready;
}

// `screen` as the running scene's root layer, on stage.
inline void runScreen(engine::Node* screen)
{
    engine::Scene* scene = engine::Scene::create();
    scene->addChild(screen, 0, 11111);
    engine::Director::getInstance()->runWithScene(scene);
    engine::Director::getInstance()->mainLoop(1.0f / 30);
}

// Runs `count` frames of `dt` seconds: actions, selectors and completions play out.
inline void runFrames(int count, float dt = 1.0f / 30)
{
    for (int i = 0; i < count; ++i)
        engine::Director::getInstance()->mainLoop(dt);
}

// Lets go of what the input autoreleased, as the end of a frame does.
inline void drainPool()
{
    engine::AutoreleasePool::instance().drain();
}

// The end of an input that ran a scene: the scene ends, requests still on
// their way are dropped, and nothing of the input is left for the next one.
inline void detachTree(engine::Node* node)
{
    std::vector<engine::RefPtr<engine::Node>> children(node->getChildren().begin(),
                                                       node->getChildren().end());
    for (auto& child : children)
        detachTree(child.get());
    node->removeAllChildrenWithCleanup(true);
}

inline void endInput()
{
    engine::HttpClient::destroyInstance();
    engine::drainEngineThreadTasks();
    // The game never ends a scene with a popup open; an input may. A popup's
    // close handler holds the screen that holds the popup, so the tree is
    // taken apart here (nothing else holds a screen once the requests are gone).
    if (engine::Scene* scene = engine::Director::getInstance()->getRunningScene())
        detachTree(scene);
    engine::Director::getInstance()->reset();
    drainPool();
}

inline void writeWritable(const std::string& name, const uint8_t* data, size_t size)
{
    std::ofstream(writableFolder() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace fuzz
