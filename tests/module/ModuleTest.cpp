/*
 * Starts the test program's Java VM once and puts a known state around each test that derives from
 * ModuleTest. The global environment creates the VM, loads the module library through a Java
 * loader class and keeps a global reference to the host class if it finds one with a takeCalls
 * method. The testhost functions then reach that class's static methods through JNI, and apart
 * from reset the ones that call it need present() to be true. Log lines go through a sink into a
 * shared list under a mutex, which SetUp empties before the test runs.
 */
#include "ModuleTest.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unistd.h>

#include "Native.h"

#include "engine/base/DeviceClock.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/jni/JniHelper.h"

#ifndef ANVIL_TEST_CLASS_PATH
#define ANVIL_TEST_CLASS_PATH ""
#endif
#ifndef ANVIL_MODULE_LIBRARY
#define ANVIL_MODULE_LIBRARY ""
#endif

namespace {

constexpr const char* kHostClass = "com/quorvane/Anvilcrest/AnvilcrestActivity";
constexpr const char* kLoaderClass = "com/quorvane/tests/ModuleLoader";

JavaVM* g_vm = nullptr;
jclass g_hostClass = nullptr; // global reference, null without the test host

std::mutex g_logMutex;
std::vector<std::string> g_logLines;

// A pending Java exception makes most further JNI calls invalid, so it is printed, cleared and
// recorded as a non-fatal failure, after which the caller carries on.
void failOnException(JNIEnv* env, const char* what)
{
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        ADD_FAILURE() << "Java exception in " << what;
    }
}

// The ID is looked up anew for each call; a missing method leaves a NoSuchMethodError pending,
// which is reported under that method's name and cleared, and the result is null.
jmethodID hostMethod(const char* name, const char* signature)
{
    jmethodID method = testhost::env()->GetStaticMethodID(g_hostClass, name, signature);
    failOnException(testhost::env(), name);
    return method;
}

// Null stays a null reference, which is how setString(method, nullptr) makes the host answer null.
// The caller owns the local reference it gets.
jstring newString(const char* text)
{
    return text ? engine::JniHelper::newStringUTF(testhost::env(), text) : nullptr;
}

// Creates the program's JVM; links the test host's natives to the module.
class JvmEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The option holds a pointer into this string, so it must outlive JNI_CreateJavaVM.
        std::string classPath = std::string("-Djava.class.path=") + ANVIL_TEST_CLASS_PATH;
        JavaVMOption options[] = {{classPath.data(), nullptr}, {const_cast<char*>("-Xrs"), nullptr}};
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_10;
        args.nOptions = std::size(options);
        args.options = options;
        JNIEnv* env = nullptr;
        ASSERT_EQ(JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&env), &args), JNI_OK);
        engine::JniHelper::setJavaVM(g_vm);

        jclass loader = env->FindClass(kLoaderClass);
        ASSERT_NE(loader, nullptr) << "ModuleLoader is not on the class path";
        jstring path = env->NewStringUTF(ANVIL_MODULE_LIBRARY);
        env->CallStaticVoidMethod(loader, env->GetStaticMethodID(loader, "load", "(Ljava/lang/String;)V"),
                                  path);
        failOnException(env, "ModuleLoader.load");
        env->DeleteLocalRef(path);
        env->DeleteLocalRef(loader);

        // The class path may hold the test host, or the desktop activity of
        // the same name (contract test), or neither.
        jclass found = env->FindClass(kHostClass);
        // Running without the host is allowed: the failed lookup's exception is cleared and
        // present() stays false.
        if (!found) {
            env->ExceptionClear();
            return;
        }
        // takeCalls is what tells the test host from the desktop activity of the same name, and a
        // failed lookup leaves an exception for the clear below. The global reference outlives the
        // local one deleted here.
        if (env->GetStaticMethodID(found, "takeCalls", "()[Ljava/lang/String;"))
            g_hostClass = static_cast<jclass>(env->NewGlobalRef(found));
        env->ExceptionClear();
        env->DeleteLocalRef(found);
    }
    // The JVM stays until the process ends: a destroyed JVM cannot be re-created.
};

[[maybe_unused]] const auto* g_environment = ::testing::AddGlobalTestEnvironment(new JvmEnvironment);

} // namespace

namespace testhost {

JNIEnv* env()
{
    return engine::JniHelper::getEnv();
}

bool present()
{
    return g_hostClass != nullptr;
}

void reset()
{
    if (!present())
        return;
    env()->CallStaticVoidMethod(g_hostClass, hostMethod("reset", "()V"));
    failOnException(env(), "reset");
}

void setInt(const char* method, int value)
{
    jstring name = newString(method);
    env()->CallStaticVoidMethod(g_hostClass, hostMethod("setIntAnswer", "(Ljava/lang/String;I)V"), name,
                                value);
    failOnException(env(), "setIntAnswer");
    // The test thread has no Java caller to return to, so its local references stay until they are
    // deleted here.
    env()->DeleteLocalRef(name);
}

void setString(const char* method, const char* value)
{
    jstring name = newString(method);
    jstring text = newString(value);
    env()->CallStaticVoidMethod(
        g_hostClass, hostMethod("setStringAnswer", "(Ljava/lang/String;Ljava/lang/String;)V"), name, text);
    failOnException(env(), "setStringAnswer");
    env()->DeleteLocalRef(name);
    if (text)
        env()->DeleteLocalRef(text);
}

std::vector<std::string> takeCalls()
{
    std::vector<std::string> calls;
    auto array = static_cast<jobjectArray>(
        env()->CallStaticObjectMethod(g_hostClass, hostMethod("takeCalls", "()[Ljava/lang/String;")));
    failOnException(env(), "takeCalls");
    if (!array)
        return calls;
    for (jsize i = 0; i < env()->GetArrayLength(array); ++i) {
        auto item = static_cast<jstring>(env()->GetObjectArrayElement(array, i));
        calls.push_back(engine::JniHelper::jstring2string(item));
        env()->DeleteLocalRef(item);
    }
    env()->DeleteLocalRef(array);
    return calls;
}

void fire(const char* callback, int a, int b, int c, const char* s, const char* t, bool onOtherThread)
{
    jstring name = newString(callback);
    jstring first = newString(s);
    jstring second = newString(t);
    const char* method = onOtherThread ? "fireOnOtherThread" : "fire";
    jboolean known = env()->CallStaticBooleanMethod(
        g_hostClass, hostMethod(method, "(Ljava/lang/String;IIILjava/lang/String;Ljava/lang/String;)Z"), name,
        a, b, c, first, second);
    failOnException(env(), callback);
    // A misspelt callback name fails here instead of passing as a callback that did nothing.
    EXPECT_TRUE(known) << "the test host does not know the callback " << callback;
    for (jstring local : {name, first, second})
        if (local)
            env()->DeleteLocalRef(local);
}

} // namespace testhost

void ModuleTest::SetUp()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test's full name keep programs that run side by side out of each
    // other's folders.
    m_writable = std::filesystem::temp_directory_path() /
                 ("anvilcrest-module-" + std::to_string(::getpid())) /
                 (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(m_writable);
    std::filesystem::create_directories(m_writable);
    engine::FileUtils::getInstance().setWritablePath(m_writable.string());

    {
        std::lock_guard lock(g_logMutex);
        g_logLines.clear();
    }
    engine::setLogSink([](const std::string& line) {
        std::lock_guard lock(g_logMutex);
        g_logLines.push_back(line);
    });
    engine::setDeviceTime(kDeviceTime);
    testhost::reset();
    // These statics would otherwise carry over from the test before.
    Native::m_bIsLoadedAds = false;
    Native::m_bIsOpenedWebview = false;
}

void ModuleTest::TearDown()
{
    // One more frame runs hand-offs still waiting while the sink, the clock and the folder are in
    // place; it has to come before they are taken away.
    stepFrame();
    engine::setLogSink({});
    engine::clearDeviceTime();
    std::error_code error;
    std::filesystem::remove_all(m_writable, error);
}

std::vector<std::string> ModuleTest::logLines() const
{
    std::lock_guard lock(g_logMutex);
    return g_logLines;
}

bool ModuleTest::logged(const std::string& line) const
{
    auto lines = logLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void ModuleTest::stepFrame()
{
    engine::Director::getInstance()->mainLoop(kFrameTime);
}

// A missing file reads as an empty string, so the result alone cannot tell it from an empty file.
std::string ModuleTest::readWritable(const std::string& name) const
{
    std::ifstream in(m_writable / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ModuleTest::writeWritable(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(m_writable / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
