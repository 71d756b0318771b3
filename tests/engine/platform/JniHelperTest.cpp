/*
 * Starts a real Java VM inside the test program and calls static methods of a small Java probe
 * class through JniHelper. A global environment creates the VM and gives it to JniHelper before
 * the first test; LogCapture collects the lines that failed lookups and thrown exceptions write.
 * The tests cover text conversion, the call form of each return type, defaults after failures, and
 * calls from threads the VM did not create. The last test gives JniHelper another class loader and
 * nothing sets it back, so its first half depends on no loader having been set earlier.
 */
#include <gtest/gtest.h>

#include <jni.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/platform/jni/JniHelper.h"

namespace {

using engine::JniHelper;

// JNI lookups take class names with slashes; a Java class loader's loadClass(), used further down,
// wants dots.
constexpr const char* kProbe = "com/quorvane/enginetest/JniProbe";

// One VM for the whole program: a process can create only one.
class JavaVmEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The options point into this string, so it must live until JNI_CreateJavaVM() returns.
        // -Xrs makes the VM use fewer operating system signals, which leaves them to the test
        // program.
        std::string classPath = std::string("-Djava.class.path=") + PROBE_JAR;
        JavaVMOption options[] = {{const_cast<char*>(classPath.c_str()), nullptr},
                                  {const_cast<char*>("-Xrs"), nullptr}};
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = sizeof options / sizeof options[0];
        args.options = options;
        JavaVM* vm = nullptr;
        JNIEnv* env = nullptr;
        ASSERT_EQ(JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args), JNI_OK);
        // `env` is valid on this thread alone. JniHelper gets the VM instead, from which it can
        // obtain an environment for whichever thread calls.
        JniHelper::setJavaVM(vm);
    }
};

// Registered while statics are initialised, so the environment is known before main() runs the
// tests. GoogleTest owns the object and deletes it; the variable exists to make the call happen.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new JavaVmEnvironment);

// Captures the log lines written while it lives (from any thread).
class LogCapture
{
public:
    LogCapture()
    {
        // The sink captures `this`, so the destructor has to replace it with an empty one before
        // the members go away.
        engine::setLogSink([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~LogCapture() { engine::setLogSink({}); }

    std::vector<std::string> lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

struct TextCase
{
    const char* name;
    // A std::string rather than a C string, so that a case can contain a zero byte.
    std::string text;
    const char* javaSees; // length in UTF-16 units | code points
};

class JniHelperTextTest : public ::testing::TestWithParam<TextCase>
{
};

// The Java side reports what it received, so a conversion that is merely
// symmetric (wrong both ways) cannot pass.
TEST_P(JniHelperTextTest, StringAndIntArgumentsArriveExactlyAndTheStringResultComesBack)
{
    const TextCase& c = GetParam();
    LogCapture log;
    // The probe answers with the text, its two lengths and a suffix made from the int: "anvil" and
    // 7 give "anvil|5|5|강화 +7". The fallback has another form, so a failed call cannot pass for a
    // good one.
    std::string result = JniHelper::callStaticStringMethod(
        kProbe, "describe", "(Ljava/lang/String;I)Ljava/lang/String;", "fallback", c.text, 7);
    EXPECT_EQ(result, c.text + "|" + c.javaSees + "|강화 +7");
    EXPECT_TRUE(log.lines().empty());
}

// The last two cases are those where JNI's modified UTF-8 differs from standard UTF-8: it writes a
// zero as two bytes and a character beyond the BMP as two surrogates. Handing the bytes straight
// to NewStringUTF() would garble them.
INSTANTIATE_TEST_SUITE_P(Texts, JniHelperTextTest,
                         ::testing::Values(TextCase{"empty", "", "0|0"}, TextCase{"ascii", "anvil", "5|5"},
                                           TextCase{"korean", "대장장이의 망치", "8|8"},
                                           TextCase{"beyondTheBmp", "\xF0\x9F\x94\xA8 망치",
                                                    "5|4"}, // U+1F528 is two units
                                           TextCase{"embeddedZero", std::string("a\0b", 3), "3|3"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JniHelper, InvalidUtf8BecomesReplacementCharacters)
{
    // FF never occurs in UTF-8, and C3 starts a two-byte sequence that is cut short here. Each
    // becomes one U+FFFD (EF BF BD), so with the "a" Java sees three characters.
    std::string result = JniHelper::callStaticStringMethod(
        kProbe, "describe", "(Ljava/lang/String;I)Ljava/lang/String;", "", std::string("a\xFF\xC3"), 1);
    EXPECT_EQ(result, "a\xEF\xBF\xBD\xEF\xBF\xBD|3|3|강화 +1");
}

TEST(JniHelper, EachReturnTypeHasItsCallForm)
{
    // Each default differs from the expected result, so a call that failed and fell back would be
    // noticed. Text is passed once as a std::string and once as a literal, to cover both argument
    // types.
    EXPECT_EQ(JniHelper::callStaticIntMethod(kProbe, "add", "(II)I", -1, 40, 2), 42);
    EXPECT_TRUE(JniHelper::callStaticBooleanMethod(kProbe, "longerThan", "(Ljava/lang/String;I)Z", false,
                                                   std::string("망치"), 1));
    EXPECT_FALSE(
        JniHelper::callStaticBooleanMethod(kProbe, "longerThan", "(Ljava/lang/String;I)Z", true, "망치", 2));
    // A void call has no result to check, so a second call reads back what was saved.
    // 1234567890123 does not fit in 32 bits, so a long cut down to an int would show.
    JniHelper::callStaticVoidMethod(kProbe, "saveScore", "(IJ)V", 3, 1234567890123LL);
    EXPECT_EQ(JniHelper::callStaticStringMethod(kProbe, "remembered", "()Ljava/lang/String;", ""),
              "3:1234567890123");
    EXPECT_EQ(JniHelper::callStaticStringMethod(kProbe, "nothing", "()Ljava/lang/String;", "none"), "none");
}

struct MissingCase
{
    const char* name;
    const char* className;
    const char* method;
    const char* signature;
    const char* logged;
};

class JniHelperMissingTest : public ::testing::TestWithParam<MissingCase>
{
};

TEST_P(JniHelperMissingTest, GivesTheDefaultAndOneLogLine)
{
    const MissingCase& c = GetParam();
    LogCapture log;
    // A failed JNI lookup leaves a Java exception pending, and most JNI calls are not allowed
    // until it is cleared. Both ways in are tried, and each must log its own line, hence the same
    // text twice below.
    EXPECT_EQ(JniHelper::callStaticIntMethod(c.className, c.method, c.signature, -1), -1);
    engine::JniMethodInfo info;
    EXPECT_FALSE(JniHelper::getStaticMethodInfo(info, c.className, c.method, c.signature));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{c.logged, c.logged}));
    // No Java exception is left behind: the next call works.
    EXPECT_EQ(JniHelper::callStaticIntMethod(kProbe, "add", "(II)I", -1, 1, 2), 3);
}

// The "signature" case names a method that does exist, as (II)I, so the lookup has to fail on the
// signature alone.
INSTANTIATE_TEST_SUITE_P(
    Lookups, JniHelperMissingTest,
    ::testing::Values(
        MissingCase{"method", kProbe, "GetClientTarget", "()I",
                    "JniHelper: static method com/quorvane/enginetest/JniProbe.GetClientTarget()I "
                    "not found"},
        MissingCase{"signature", kProbe, "add", "(I)I",
                    "JniHelper: static method com/quorvane/enginetest/JniProbe.add(I)I not found"},
        MissingCase{"class", "com/quorvane/Anvilcrest/AnvilcrestActivity", "GetClientTarget", "()I",
                    "JniHelper: class com/quorvane/Anvilcrest/AnvilcrestActivity not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JniHelper, ExceptionThrownByTheMethodIsClearedAndGivesTheDefault)
{
    LogCapture log;
    // The default is -5 here, to tell it from the -1 of the other tests.
    EXPECT_EQ(JniHelper::callStaticIntMethod(kProbe, "fail", "()I", -5), -5);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "JniHelper: com/quorvane/enginetest/JniProbe.fail threw an exception"});
    EXPECT_EQ(JniHelper::callStaticIntMethod(kProbe, "add", "(II)I", -1, 2, 2), 4);
}

// A thread the VM never saw: getEnv attaches it, and it is detached when it ends.
TEST(JniHelper, NativeThreadIsAttachedForTheCallAndDetachedWhenItEnds)
{
    int before = JniHelper::callStaticIntMethod(kProbe, "javaThreads", "()I", -1);
    int during = -1;
    std::string text;
    // The count is taken inside the new thread, where attaching has added one Java thread. join()
    // returns after the thread's thread-local destructors have run, so a detach done there is
    // complete when the last count is taken.
    std::thread([&] {
        during = JniHelper::callStaticIntMethod(kProbe, "javaThreads", "()I", -1);
        text = JniHelper::callStaticStringMethod(kProbe, "describe",
                                                 "(Ljava/lang/String;I)Ljava/lang/String;", "", "망치", 2);
    }).join();
    EXPECT_EQ(text, "망치|2|2|강화 +2");
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(JniHelper::callStaticIntMethod(kProbe, "javaThreads", "()I", -1), before);
}

// Makes a class loader for the isolated jar and returns an instance of it
// (a local reference), as the host's activity would be for its own classes.
jobject isolatedLoader(JNIEnv* env)
{
    jclass fileClass = env->FindClass("java/io/File");
    jobject file = env->NewObject(fileClass, env->GetMethodID(fileClass, "<init>", "(Ljava/lang/String;)V"),
                                  env->NewStringUTF(ISOLATED_JAR));
    // Going from File through URI to URL escapes characters such as blanks in the path, which a
    // URL pasted together from text would not.
    jobject uri = env->CallObjectMethod(file, env->GetMethodID(fileClass, "toURI", "()Ljava/net/URI;"));
    jclass uriClass = env->FindClass("java/net/URI");
    jobject url = env->CallObjectMethod(uri, env->GetMethodID(uriClass, "toURL", "()Ljava/net/URL;"));
    jclass urlClass = env->FindClass("java/net/URL");
    jobjectArray urls = env->NewObjectArray(1, urlClass, url);
    jclass loaderClass = env->FindClass("java/net/URLClassLoader");
    // This constructor makes the system class loader the parent, so the new loader sees the class
    // path as well as the isolated jar.
    return env->NewObject(loaderClass, env->GetMethodID(loaderClass, "<init>", "([Ljava/net/URL;)V"), urls);
}

TEST(JniHelper, ClassesOfTheActivityLoaderAreFoundFromNativeThreads)
{
    // A fresh native thread has no Java caller on its stack, so JNI's FindClass falls back to the
    // system class loader there, which does not know the isolated jar.
    auto callFromNativeThread = [] {
        std::string result;
        std::thread([&] {
            result = JniHelper::callStaticStringMethod("com/quorvane/isolated/Hidden", "where",
                                                       "()Ljava/lang/String;", "not found");
        }).join();
        return result;
    };
    {
        LogCapture log;
        EXPECT_EQ(callFromNativeThread(), "not found");
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{"JniHelper: class com/quorvane/isolated/Hidden not found"});
    }

    JNIEnv* env = JniHelper::getEnv();
    jobject loader = isolatedLoader(env);
    ASSERT_FALSE(env->ExceptionCheck());
    jclass loaderClass = env->GetObjectClass(loader);
    jobject hidden = env->CallObjectMethod(
        loader, env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;"),
        env->NewStringUTF("com.quorvane.isolated.Hidden"));
    ASSERT_FALSE(env->ExceptionCheck());
    // AllocObject() makes the instance without running a constructor. That is enough, since just
    // the loader of its class is wanted.
    jobject instance = env->AllocObject(static_cast<jclass>(hidden));
    ASSERT_TRUE(JniHelper::setClassLoaderFrom(instance));

    // rfind() with position 0 tests for a prefix; the thread number that follows depends on how
    // many threads came before.
    EXPECT_EQ(callFromNativeThread().rfind("found by Thread-", 0), 0u) << callFromNativeThread();
    // Classes of the class path stay visible through the new loader's parent.
    EXPECT_EQ(JniHelper::callStaticIntMethod(kProbe, "add", "(II)I", -1, 5, 6), 11);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The registered environment creates the VM in here, ahead of the first test.
    return RUN_ALL_TESTS();
}
