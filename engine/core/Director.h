#pragma once

#include "engine/action/ActionManager.h"
#include "engine/base/RefPtr.h"
#include "engine/core/GLView.h"
#include "engine/core/KeypadDispatcher.h"
#include "engine/core/Scheduler.h"
#include "engine/core/TouchDispatcher.h"

namespace engine {

class Scene;

// Runs the scene, the frame loop and the shared services. Engine thread only.
//
// One frame (`mainLoop`): engine-thread hand-offs (HTTP completions, host
// callbacks) → scheduler → actions → scene switch → drawing → autorelease pool.
class Director
{
public:
    static Director* getInstance();

    // Frame time is capped, so a long stall is not one giant step.
    static constexpr float kMaxFrameTime = 0.25f;

    void setOpenGLView(GLView* view);
    GLView* getOpenGLView() const { return m_view.get(); }

    // The first scene; it enters the stage at the start of the next frame.
    void runWithScene(Scene* scene);
    // Replaces the running scene without a transition (next frame).
    void replaceScene(Scene* scene);
    Scene* getRunningScene() const { return m_runningScene.get(); }

    // Stops the scheduler and all actions; drawing and input go on.
    void pause();
    // Harmless when not paused.
    void resume();
    bool isPaused() const { return m_paused; }

    // Leaves the running scene, stops everything and drops cached data.
    void end();
    // Drops textures and sprite frames nothing uses any more.
    void purgeCachedData();

    // The design area in design units (the window's size for the game).
    Size getWinSize() const;
    Size getVisibleSize() const { return getWinSize(); }
    Vec2 getVisibleOrigin() const { return Vec2::ZERO; }

    void setAnimationInterval(double seconds) { m_animationInterval = seconds; }
    double getAnimationInterval() const { return m_animationInterval; }
    void setDisplayStats(bool shown) { m_displayStats = shown; }
    bool isDisplayStats() const { return m_displayStats; }

    // One frame with the time since the last one measured on the steady clock.
    void mainLoop();
    // One frame of exactly `dt` seconds (tests and the headless host).
    void mainLoop(float dt);
    unsigned getTotalFrames() const { return m_totalFrames; }
    // Draw the running scene once more without advancing time.
    void drawScene();
    // When off, frames run the game but draw nothing (a host that shows no frame); drawing has no
    // effect on the game, so the game plays the same either way.
    void setFrameDrawing(bool on) { m_frameDrawing = on; }
    bool isFrameDrawing() const { return m_frameDrawing; }

    // Input from the host, in frame pixels with the origin top-left.
    void handleTouchBegan(int id, float x, float y);
    void handleTouchMoved(int id, float x, float y);
    void handleTouchEnded(int id, float x, float y);
    void handleTouchCancelled(int id, float x, float y);
    void handleBackKey();

    Scheduler& getScheduler() { return m_scheduler; }
    ActionManager& getActionManager() { return m_actionManager; }
    TouchDispatcher& getTouchDispatcher() { return m_touchDispatcher; }
    KeypadDispatcher& getKeypadDispatcher() { return m_keypadDispatcher; }

    // Back to the state of a fresh process (tests): no scene, no view, nothing scheduled.
    void reset();

private:
    Director() = default;
    void switchScene();
    Vec2 toDesign(float x, float y) const;

    RefPtr<GLView> m_view;
    RefPtr<Scene> m_runningScene;
    RefPtr<Scene> m_nextScene;
    Scheduler m_scheduler;
    ActionManager m_actionManager;
    TouchDispatcher m_touchDispatcher;
    KeypadDispatcher m_keypadDispatcher;
    double m_animationInterval = 1.0 / 60;
    double m_lastFrameTime = -1;
    unsigned m_totalFrames = 0;
    bool m_paused = false;
    bool m_displayStats = false;
    bool m_frameDrawing = true;
};

} // namespace engine
