#pragma once

#include "engine/platform/Application.h"

namespace engine {
class Director;
class GLView;
} // namespace engine

// The application object of the game: screen geometry, frame rate, start-up
// order and the background/foreground transitions.
class GameApp : public engine::Application
{
public:
    // The design area every screen lays itself out in.
    static constexpr float kDesignWidth = 1280;
    static constexpr float kDesignHeight = 720;

    GameApp() = default;
    ~GameApp() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    // Not called by the engine on this platform.
    virtual void applicationWillResignActive();
    virtual void applicationDidBecomeActive();

    // Tells the loading scene what its targets are built with: the title and the main screen.
    static void nameLoadingTargets();

    // 1280 × 720 shown whole (show-all) in the view's frame.
    static void setResolutionSize(engine::Director* director, engine::GLView* view);

    // The view the init entry made for the host's surface; finish launching
    // attaches it to the director.
    static void setEngineView(engine::GLView* view);
};
