/*
 * Drives the engine one frame at a time and owns the services a frame uses. Scene requests only
 * fill m_nextScene; the swap waits for switchScene inside mainLoop, after the scheduler and
 * actions have run, so game code can ask for a new scene from its own callbacks. Touches arrive in
 * frame pixels and pass through toDesign before the touch dispatcher sees them. A negative
 * m_lastFrameTime means there is no earlier frame to measure from.
 */
#include "engine/core/Director.h"

#include <algorithm>
#include <chrono>

#include "engine/base/EngineThread.h"
#include "engine/base/Log.h"
#include "engine/render/Renderer.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Scene.h"

namespace engine {

Director* Director::getInstance()
{
    static Director* instance = new Director(); // lives until the process ends
    return instance;
}

void Director::setOpenGLView(GLView* view)
{
    m_view = view;
}

void Director::runWithScene(Scene* scene)
{
    if (!requireNode(scene, "runWithScene"))
        return;
    if (m_runningScene) {
        log("runWithScene: a scene is already running; replacing it");
    }
    m_nextScene = scene;
}

void Director::replaceScene(Scene* scene)
{
    if (!requireNode(scene, "replaceScene"))
        return;
    // A second request before the switch overwrites the first, so the last scene asked for wins.
    m_nextScene = scene;
}

void Director::switchScene()
{
    if (!m_nextScene)
        return;
    // The pending slot is emptied before any scene handler runs, so a replaceScene made from
    // onExit or onEnter is kept for the next frame.
    RefPtr<Scene> next = std::move(m_nextScene);
    m_nextScene.reset();
    // The local reference keeps the old scene alive through onExit and cleanup; getRunningScene
    // still returns it during both.
    if (RefPtr<Scene> old = m_runningScene) {
        old->onExit();
        old->cleanup();
    }
    m_runningScene = next;
    next->onEnter();
    next->onEnterTransitionDidFinish();
}

void Director::pause()
{
    m_paused = true;
}

void Director::resume()
{
    m_paused = false;
    m_frameDrawing = true;
    m_lastFrameTime = -1; // the time spent paused is not a frame
}

void Director::end()
{
    m_nextScene.reset();
    if (RefPtr<Scene> old = m_runningScene) {
        // Cleared before the handlers run, so getRunningScene is already null inside onExit and
        // cleanup, unlike in switchScene.
        m_runningScene.reset();
        old->onExit();
        old->cleanup();
    }
    m_scheduler.unscheduleAll();
    m_actionManager.removeAllActions();
    m_touchDispatcher.removeAllDelegates();
    AutoreleasePool::instance().drain();
    SpriteFrameCache::getInstance().removeSpriteFrames();
    TextureCache::getInstance().removeAllTextures();
}

void Director::purgeCachedData()
{
    SpriteFrameCache::getInstance().removeSpriteFrames();
    TextureCache::getInstance().removeUnusedTextures();
}

Size Director::getWinSize() const
{
    return m_view ? m_view->getDesignResolutionSize() : Size(1280, 720);
}

void Director::mainLoop()
{
    double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // The first frame, and the first after resume or reset, counts as one animation interval, 1/60
    // s by default.
    float dt = m_lastFrameTime < 0 ? static_cast<float>(m_animationInterval)
                                   : static_cast<float>(now - m_lastFrameTime);
    m_lastFrameTime = now;
    mainLoop(dt);
}

void Director::mainLoop(float dt)
{
    // A 3 s stall advances the game by 0.25 s, and a negative step becomes 0.
    dt = std::clamp(dt, 0.0f, kMaxFrameTime);
    drainEngineThreadTasks();
    // Pausing skips only these two updates; a pending scene still switches and the pool still
    // drains.
    if (!m_paused) {
        m_scheduler.update(dt);
        m_actionManager.update(dt);
    }
    switchScene();
    if (m_frameDrawing)
        drawScene();
    AutoreleasePool::instance().drain();
    ++m_totalFrames;
}

void Director::drawScene()
{
    Renderer* renderer = Renderer::current();
    if (!renderer || !m_view || !m_view->hasRenderer())
        return;
    renderer->setDesignToFrame(m_view->designToFrame());
    renderer->beginFrame(Color4B(0, 0, 0, 255));
    // Without a scene the frame is still begun and ended, giving plain black.
    if (m_runningScene)
        m_runningScene->visit(renderer, AffineTransform());
    renderer->endFrame();
}

Vec2 Director::toDesign(float x, float y) const
{
    // With no view, pixels count as design units and only y is flipped: y 100 becomes 720 - 100 =
    // 620.
    return m_view ? m_view->frameToDesign({x, y}) : Vec2(x, getWinSize().height - y);
}

void Director::handleTouchBegan(int id, float x, float y)
{
    m_touchDispatcher.touchBegan(id, toDesign(x, y));
}

void Director::handleTouchMoved(int id, float x, float y)
{
    m_touchDispatcher.touchMoved(id, toDesign(x, y));
}

void Director::handleTouchEnded(int id, float x, float y)
{
    m_touchDispatcher.touchEnded(id, toDesign(x, y));
}

void Director::handleTouchCancelled(int id, float x, float y)
{
    m_touchDispatcher.touchCancelled(id, toDesign(x, y));
}

void Director::handleBackKey()
{
    m_keypadDispatcher.dispatchBackKey();
}

void Director::reset()
{
    end();
    // Hand-offs still queued run here, after end; the second drain then releases what they put in
    // the pool.
    drainEngineThreadTasks();
    AutoreleasePool::instance().drain();
    m_view.reset();
    m_paused = false;
    m_frameDrawing = true;
    m_lastFrameTime = -1;
    m_totalFrames = 0;
    m_animationInterval = 1.0 / 60;
}

} // namespace engine
