/*
 * Drives the Android entry points and the application object directly, with rendering switched off
 * and a recording backend in place of real audio. Each test starts from a reset director and a
 * sound manager with its settings put back, then calls an entry point or a lifecycle handler and
 * checks the director, the log and the recorded audio calls. The director, sound manager, audio
 * engine and application are process-wide objects, so what one test changes would reach the next
 * unless the fixture restores it. The fixture therefore also deletes whatever application a test
 * leaves behind.
 */
#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "GameApp.h"
#include "ModuleTest.h"
#include "SoundManager.h"

#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/platform/AudioEngine.h"
#include "engine/platform/RecordingAudioBackend.h"
#include "engine/platform/jni/JniHelper.h"
#include "engine/scene/Scene.h"

// Both entry points are declared by hand so that the tests can call them as the Java runtime
// would. The C linkage must stay: the runtime finds them by these exact unmangled names, and so
// does the linker here.
extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);
extern "C" void Java_com_quorvane_engine_EngineActivity_nativeInit(JNIEnv* env, jobject activity, jint width,
                                                                   jint height);

namespace {

using Lines = std::vector<std::string>;

class GameAppTest : public ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        engine::GLView::setRenderingEnabled(false);
        engine::Director::getInstance()->reset();
        auto backend = std::make_unique<engine::RecordingAudioBackend>();
        // The raw pointer has to be taken before the move, which hands the recorder to the audio
        // engine and leaves the local pointer empty. The fixture only observes it and must not
        // delete it.
        m_audio = backend.get();
        engine::AudioEngine::getInstance()->setBackend(std::move(backend));
        m_audio->clear(); // the volumes it was handed
        rapidjson::Document allOn;
        // An object without switches, read in before each test, because the test with music off
        // loads "bgm" as false into the same shared sound manager.
        allOn.Parse(R"({"Sound":{}})");
        SoundManager::sharedManager()->ReadDocument(allOn);
    }

    void TearDown() override
    {
        // Covers both an application launched by the init entry and one a test made with new;
        // where there is none, deleting null does nothing. A test that creates one must not delete
        // it a second time here.
        delete engine::Application::getInstance();
        engine::Director::getInstance()->reset();
        ModuleTest::TearDown();
    }

    // Reading also empties the recorder, so each check sees just the calls made since the previous
    // one. A bare call throws away calls that are of no interest.
    Lines audioCalls()
    {
        Lines calls = m_audio->calls();
        m_audio->clear();
        return calls;
    }

    engine::RecordingAudioBackend* m_audio = nullptr;
};

TEST_F(GameAppTest, LoadHookHandsOverTheVmAndAsksForJni14)
{
    // The returned number is a JNI version, with the major part in the upper 16 bits and the minor
    // part in the lower: 1 and 4.
    EXPECT_EQ(JNI_OnLoad(engine::JniHelper::getJavaVM(), nullptr), 0x00010004);
    EXPECT_NE(engine::JniHelper::getEnv(), nullptr);
}

TEST_F(GameAppTest, InitEntryLaunchesOnceAndAReinitKeepsTheGame)
{
    engine::Director* director = engine::Director::getInstance();
    Java_com_quorvane_engine_EngineActivity_nativeInit(testhost::env(), nullptr, 1920, 1080);
    engine::Application* application = engine::Application::getInstance();
    ASSERT_NE(dynamic_cast<GameApp*>(application), nullptr);
    ASSERT_NE(director->getOpenGLView(), nullptr);
    EXPECT_EQ(director->getOpenGLView()->getFrameSize(), engine::Size(1920, 1080));
    EXPECT_EQ(director->getOpenGLView()->getDesignResolutionSize(), engine::Size(1280, 720));
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60);
    EXPECT_FALSE(director->isDisplayStats());
    stepFrame();
    engine::Scene* scene = director->getRunningScene();
    ASSERT_NE(scene, nullptr);

    engine::GLView* view = director->getOpenGLView();
    // A different size is passed on purpose: had the second init built a new view or resized the
    // old one, the frame would no longer read 1920 by 1080.
    Java_com_quorvane_engine_EngineActivity_nativeInit(testhost::env(), nullptr, 800, 600);
    stepFrame();
    EXPECT_EQ(engine::Application::getInstance(), application);
    EXPECT_EQ(director->getOpenGLView(), view);
    EXPECT_EQ(view->getFrameSize(), engine::Size(1920, 1080));
    EXPECT_EQ(director->getRunningScene(), scene);
}

TEST_F(GameAppTest, DesignAreaIsShownWholeInAnyFrame)
{
    struct Case
    {
        int width, height;
        float scale;
        engine::Vec2 origin; // bars: the design area's corner in the frame
    };
    // The scale is the smaller of the two frame-to-design ratios, and the space left over is split
    // evenly. For 1024x768 the ratios are 0.8 and 1.07, so 720 becomes 576 high and (768 - 576) /
    // 2 = 96 is left on each side. For 2560x1080 the height decides with 1.5, leaving (2560 -
    // 1920) / 2 = 320.
    const Case table[] = {{1920, 1080, 1.5f, {0, 0}},
                          {1280, 720, 1.0f, {0, 0}},
                          {1024, 768, 0.8f, {0, 96}},
                          {2560, 1080, 1.5f, {320, 0}}};
    for (const Case& c : table) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        engine::RefPtr<engine::GLView> view(engine::GLView::create(c.width, c.height));
        GameApp::setResolutionSize(engine::Director::getInstance(), view.get());
        EXPECT_FLOAT_EQ(view->getScale(), c.scale);
        EXPECT_EQ(view->getViewportOrigin(), c.origin);
    }
    GameApp::setResolutionSize(nullptr, nullptr);
    EXPECT_EQ(logLines().size(), 1u); // the assertion line, and no crash
}

TEST_F(GameAppTest, TransitionsPauseAndResumeDirectorAndMusic)
{
    struct Case
    {
        void (GameApp::*handler)();
        bool paused;
        const char* line;
        const char* soundLine;
        const char* audio;
    };
    // The rows run in order on one application, pause and resume in turn, so each handler starts
    // from the opposite state and has to change it.
    const Case table[] = {
        {&GameApp::applicationDidEnterBackground, true, "Pause Music - applicationDidEnterBackground",
         "PauseBackgroundMusic()", "pauseMusic"},
        {&GameApp::applicationWillEnterForeground, false, "Resume Music - applicationWillEnterForeground",
         "ResumeBackgroundMusic()", "resumeMusic"},
        {&GameApp::applicationWillResignActive, true, "Pause Music - applicationWillResignActive",
         "PauseBackgroundMusic()", "pauseMusic"},
        {&GameApp::applicationDidBecomeActive, false, "Resume Music - applicationDidBecomeActive",
         "ResumeBackgroundMusic()", "resumeMusic"},
    };
    auto* application = new GameApp; // deleted by TearDown
    for (const Case& c : table) {
        SCOPED_TRACE(c.line);
        // The log keeps growing over the rows, unlike the recorder, so the lines of this handler
        // are those past the old length.
        const size_t before = logLines().size();
        (application->*c.handler)();
        EXPECT_EQ(engine::Director::getInstance()->isPaused(), c.paused);
        const Lines lines = logLines();
        EXPECT_EQ(Lines(lines.begin() + static_cast<long>(before), lines.end()),
                  (Lines{c.line, c.soundLine}));
        EXPECT_EQ(audioCalls(), Lines{c.audio});
    }
    // Resuming when not paused is harmless.
    application->applicationWillEnterForeground();
    EXPECT_FALSE(engine::Director::getInstance()->isPaused());
}

TEST_F(GameAppTest, WithMusicOffComingBackLeavesTheMusicSilent)
{
    // Has to be written before the launch, which is when the settings are read.
    writeWritable("setting.dat", R"({"Sound":{"bgm":false}})");
    engine::RefPtr<engine::GLView> view(engine::GLView::create(1280, 720));
    GameApp::setEngineView(view.get());
    auto* application = new GameApp; // deleted by TearDown
    ASSERT_TRUE(application->applicationDidFinishLaunching());
    EXPECT_FALSE(SoundManager::sharedManager()->IsBackgroundMusicOn()); // the settings were loaded
    audioCalls();

    application->applicationDidEnterBackground();
    application->applicationWillEnterForeground();
    // Pausing reaches the audio engine even with music off; only the resume is held back, and it
    // leaves a log line instead.
    EXPECT_EQ(audioCalls(), Lines{"pauseMusic"});
    EXPECT_TRUE(logged("ResumeBackgroundMusic() - Music Off"));
    EXPECT_FALSE(engine::Director::getInstance()->isPaused());
}

TEST_F(GameAppTest, DestructorEndsTheAudioEngine)
{
    delete new GameApp;
    // An exact match, so it also shows that constructing the application makes no audio call.
    EXPECT_EQ(audioCalls(), Lines{"end"});
}

} // namespace
