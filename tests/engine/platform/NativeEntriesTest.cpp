/*
 * Checks the way from a Java activity through the native entries to the engine and back, with a
 * real Java VM in the test program. The test thread calls methods of a Java TestActivity; the
 * input arrives at the Recorder and the TestApplication, which note each event with the thread it
 * ran on. nativeInit, defined here in place of a game module, sets up the view, the delegates and
 * the application. The activity, the engine and the event list are shared by the whole program,
 * and the first test expects the list from its very first entry, so it has to run before anything
 * else adds to it.
 */
#include <gtest/gtest.h>

#include <jni.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/EngineThread.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/platform/Application.h"
#include "engine/platform/TextInput.h"
#include "engine/platform/jni/JniHelper.h"

namespace {

using engine::Director;
using engine::JniHelper;

// What reached the engine, with the thread it arrived on.
struct Event
{
    std::string what;
    std::thread::id thread;
};

// Guards g_events, which the engine thread fills and the test thread reads; the text input test
// uses it for its own results as well.
std::mutex g_mutex;
std::vector<Event> g_events;
std::thread::id g_engineThread;

void record(std::string what)
{
    std::lock_guard lock(g_mutex);
    // The thread id is taken here, in the caller's context, so record() must be called directly
    // from the callback under test.
    g_events.push_back({std::move(what), std::this_thread::get_id()});
}

std::vector<std::string> recorded()
{
    std::lock_guard lock(g_mutex);
    std::vector<std::string> lines;
    for (const auto& event : g_events)
        lines.push_back(event.what);
    return lines;
}

std::string point(engine::Touch* touch)
{
    char text[64];
    // Gives "id x y" with the coordinates rounded to whole numbers, such as "1 640 360", so the
    // expected values need no tolerance.
    std::snprintf(text, sizeof text, "%d %.0f %.0f", touch->getID(),
                  static_cast<double>(touch->getLocation().x), static_cast<double>(touch->getLocation().y));
    return text;
}

class TestApplication : public engine::Application
{
public:
    bool applicationDidFinishLaunching() override
    {
        record("launched, language " + std::to_string(static_cast<int>(getCurrentLanguage())));
        return true;
    }
    void applicationDidEnterBackground() override { record("background"); }
    void applicationWillEnterForeground() override { record("foreground"); }
};

class Recorder : public engine::TouchDelegate, public engine::KeypadDelegate
{
public:
    bool onTouchBegan(engine::Touch* touch) override
    {
        record("began " + point(touch));
        return true;
    }
    void onTouchMoved(engine::Touch* touch) override { record("moved " + point(touch)); }
    void onTouchEnded(engine::Touch* touch) override { record("ended " + point(touch)); }
    void onTouchCancelled(engine::Touch* touch) override { record("cancelled " + point(touch)); }
    void keyBackClicked() override { record("back"); }
};

// Global because nativeInit hands its address to the dispatchers, which keep using it after that
// call has returned.
Recorder g_recorder;

} // namespace

// The game module's part of the entry code, here played by the test program:
// a library linked into the program, which System.loadLibrary("enginetest") finds.
extern "C" {

// For a library linked into the program, the VM looks for JNI_OnLoad with the library's name
// appended, and it requires version 1.8 or later as the answer.
JNIEXPORT jint JNICALL JNI_OnLoad_enginetest(JavaVM* vm, void*)
{
    JniHelper::setJavaVM(vm);
    return JNI_VERSION_1_8;
}

JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeInit(JNIEnv*, jobject, jint width,
                                                                          jint height)
{
    // Whichever thread the activity uses for this call is taken as the engine thread; the tests
    // compare the recorded thread ids with it.
    g_engineThread = std::this_thread::get_id();
    record("init " + std::to_string(width) + "x" + std::to_string(height));
    engine::GLView::setRenderingEnabled(false);
    auto* view = engine::GLView::create(width, height);
    view->setDesignResolutionSize(1280, 720);
    Director::getInstance()->setOpenGLView(view);
    Director::getInstance()->getTouchDispatcher().addTargetedDelegate(&g_recorder, 0, true, nullptr);
    Director::getInstance()->getKeypadDispatcher().addDelegate(&g_recorder, nullptr);
    // Static, so that the application outlives this call and can still receive the background and
    // foreground events. run() comes last, when the view and the delegates are in place, and
    // brings about the "launched" event after "init".
    static TestApplication application;
    application.run();
}

} // extern "C"

namespace {

class NativeEntries : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::string classPath = std::string("-Djava.class.path=") + TEST_CLASS_PATH;
        JavaVMOption options[] = {{const_cast<char*>(classPath.c_str()), nullptr},
                                  {const_cast<char*>("-Xrs"), nullptr}};
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        // Must match the number of entries in `options`.
        args.nOptions = 2;
        args.options = options;
        JavaVM* vm = nullptr;
        // The VM hands itself to JniHelper only when the activity loads the
        // module; until then this thread uses the environment it got here.
        ASSERT_EQ(JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&s_env), &args), JNI_OK);
    }

    void SetUp() override
    {
        // Stops with a plain failure when SetUpTestSuite() could not create the VM, instead of
        // calling through a null environment.
        m_env = s_env;
        ASSERT_NE(m_env, nullptr);
        m_class = m_env->FindClass("com/quorvane/enginetest/TestActivity");
        ASSERT_NE(m_class, nullptr);
        if (!s_activity) {
            // One activity for the program: its engine thread is the engine thread.
            s_activity =
                m_env->NewGlobalRef(m_env->NewObject(m_class, m_env->GetMethodID(m_class, "<init>", "()V")));
            // 1920 × 1080 shows the 1280 × 720 design area at 1.5.
            call("start", "(II)V", 1920, 1080);
        }
    }

    static void TearDownTestSuite()
    {
        // Without a VM no activity was made, and then s_env is null as well.
        if (!s_activity)
            return;
        jclass type = s_env->GetObjectClass(s_activity);
        s_env->CallVoidMethod(s_activity, s_env->GetMethodID(type, "stop", "()V"));
    }

    // Calls an instance method of the activity from this (non-engine) thread.
    template <class... Args> void call(const char* name, const char* signature, Args... args)
    {
        // The arguments travel as C varargs, so their types have to fit the signature string: a
        // jint for I, a jfloat for F, which is promoted to double on the way as JNI expects.
        m_env->CallVoidMethod(s_activity, m_env->GetMethodID(m_class, name, signature), args...);
        // A Java exception would stay pending and upset the JNI calls that follow.
        // ExceptionDescribe() prints it and clears it too.
        if (m_env->ExceptionCheck()) {
            m_env->ExceptionDescribe();
            FAIL() << name << " threw";
        }
    }

    // Builds the id list of a move or cancel call; entry i belongs to entry i of the two
    // coordinate arrays.
    jintArray ints(std::initializer_list<jint> values)
    {
        jintArray array = m_env->NewIntArray(static_cast<jsize>(values.size()));
        m_env->SetIntArrayRegion(array, 0, static_cast<jsize>(values.size()), values.begin());
        return array;
    }

    jfloatArray floats(std::initializer_list<jfloat> values)
    {
        jfloatArray array = m_env->NewFloatArray(static_cast<jsize>(values.size()));
        m_env->SetFloatArrayRegion(array, 0, static_cast<jsize>(values.size()), values.begin());
        return array;
    }

    std::string lastTextInput()
    {
        // Reads a static field of the test activity in which the Java side leaves the request it
        // was given.
        jfieldID field = m_env->GetStaticFieldID(m_class, "lastTextInput", "Ljava/lang/String;");
        return JniHelper::jstring2string(static_cast<jstring>(m_env->GetStaticObjectField(m_class, field)));
    }

    // Belongs to the thread that created the VM, which is also the one that runs the tests; a
    // JNIEnv must not be used on another thread.
    static inline JNIEnv* s_env = nullptr;
    JNIEnv* m_env = nullptr;
    jclass m_class = nullptr;
    // A global reference, so that it stays valid from one test to the next.
    static inline jobject s_activity = nullptr;
};

TEST_F(NativeEntries, InputFromAnotherThreadReachesTheEngineThreadBeforeTheNextFrame)
{
    // Window y grows downwards; design y upwards.
    call("touchesBegin", "(IFF)V", 1, 960.0f, 540.0f);
    // At scale 1.5 the window point (990, 240) is (660, 160) from the top, and counted from the
    // bottom y becomes 720 - 160 = 560. In the same way (960, 540) gives 640 360 and (0, 1080)
    // gives 0 0.
    call("touchesMove", "([I[F[F)V", ints({1}), floats({990.0f}), floats({240.0f}));
    call("touchesEnd", "(IFF)V", 1, 990.0f, 240.0f);
    call("touchesBegin", "(IFF)V", 2, 0.0f, 1080.0f);
    call("touchesCancel", "([I[F[F)V", ints({2}), floats({0.0f}), floats({1080.0f}));
    call("keyBack", "()V");
    call("onPause", "()V");
    call("onResume", "()V");
    // The calls above merely queue their input; this single frame has to deliver it all, in the
    // order in which it was sent.
    call("runFrames", "(I)V", 1);

    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"init 1920x1080", "launched, language 8", "began 1 640 360",
                                        "moved 1 660 560", "ended 1 660 560", "began 2 0 0",
                                        "cancelled 2 0 0", "back", "background", "foreground"}));
    std::lock_guard lock(g_mutex);
    // Without this check the loop below would also pass if everything had simply run on the test
    // thread.
    EXPECT_NE(g_engineThread, std::this_thread::get_id());
    for (const auto& event : g_events)
        EXPECT_EQ(event.thread, g_engineThread) << event.what;
}

TEST_F(NativeEntries, TextInputIsAskedOfTheHostAndAnsweredThroughTheEntry)
{
    // The lambdas refer to these locals, so the frames must have finished before the test returns.
    std::string typed;
    std::thread::id answeredOn;
    engine::runOnEngineThread([&] {
        // Asked from a task, so show() runs on the engine thread. The six fields reach Java in
        // this order, which the joined string below confirms.
        engine::TextInputRequest request{"닉네임", "대장장이", 6, 1, 2, 12};
        engine::TextInput::show(request, [&](const std::string& text) {
            // The Java thread that ran the frames is joined inside the JVM,
            // which the thread sanitizer cannot see: the lock shows the hand-over.
            std::lock_guard lock(g_mutex);
            typed = text;
            answeredOn = std::this_thread::get_id();
        });
    });
    // Frame one asks; the answer is queued as input and delivered before frame two.
    call("runFrames", "(I)V", 2);

    EXPECT_EQ(lastTextInput(), "닉네임|대장장이|6|1|2|12");
    std::lock_guard lock(g_mutex);
    // Differs from the initial text of the request, so it can only be the answer that came back
    // from the activity.
    EXPECT_EQ(typed, "대장장이 강화");
    EXPECT_EQ(answeredOn, g_engineThread);
}

} // namespace
