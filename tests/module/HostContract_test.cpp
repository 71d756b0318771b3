// The contract between the module and the desktop host activity, checked in
// a real JVM against the host's jar: every host method the module calls exists
// with its JNI signature, and every callback the activity declares links to
// the module.
#include <dlfcn.h>
#include <jni.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ModuleTest.h"
#include "Native.h"

#include "engine/platform/jni/JniHelper.h"

namespace {

constexpr const char* kActivity = "com/quorvane/Anvilcrest/AnvilcrestActivity";

struct JavaMethod
{
    std::string name;
    std::string signature;
};

// The lines of host-contract.txt of one kind ("host" or "callback"): the list every host plays.
std::vector<JavaMethod> contract(const std::string& kind)
{
    std::ifstream file(ANVIL_HOST_CONTRACT);
    std::vector<JavaMethod> methods;
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string what;
        JavaMethod method;
        if (words >> what >> method.name >> method.signature && what == kind)
            methods.push_back(method);
    }
    return methods;
}

const std::vector<JavaMethod> kHostMethods = contract("host");
const std::vector<JavaMethod> kCallbacks = contract("callback");

class HostContractTest : public ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        env = testhost::env();
        activity = env->FindClass(kActivity);
        ASSERT_NE(activity, nullptr) << "the desktop host activity is not on the class path";
        // The desktop host keeps its guest key in the profile folder.
        setSystemProperty("anvilcrest.profile", writable().c_str());
    }

    void TearDown() override
    {
        if (activity)
            env->DeleteLocalRef(activity);
        ModuleTest::TearDown();
    }

    void setSystemProperty(const char* key, const char* value)
    {
        jclass system = env->FindClass("java/lang/System");
        jmethodID set = env->GetStaticMethodID(system, "setProperty",
                                               "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
        jstring k = env->NewStringUTF(key);
        jstring v = env->NewStringUTF(value);
        jobject previous = env->CallStaticObjectMethod(system, set, k, v);
        if (previous)
            env->DeleteLocalRef(previous);
        env->DeleteLocalRef(k);
        env->DeleteLocalRef(v);
        env->DeleteLocalRef(system);
    }

    void clearSystemProperty(const char* key)
    {
        jclass system = env->FindClass("java/lang/System");
        jmethodID clear =
            env->GetStaticMethodID(system, "clearProperty", "(Ljava/lang/String;)Ljava/lang/String;");
        jstring k = env->NewStringUTF(key);
        jobject previous = env->CallStaticObjectMethod(system, clear, k);
        if (previous)
            env->DeleteLocalRef(previous);
        env->DeleteLocalRef(k);
        env->DeleteLocalRef(system);
    }

    std::set<std::string> declaredNatives()
    {
        jclass loader = env->FindClass("com/quorvane/tests/ModuleLoader");
        jmethodID list =
            env->GetStaticMethodID(loader, "nativeMethods", "(Ljava/lang/String;)[Ljava/lang/String;");
        jstring name = env->NewStringUTF("com.quorvane.Anvilcrest.AnvilcrestActivity");
        auto array = static_cast<jobjectArray>(env->CallStaticObjectMethod(loader, list, name));
        std::set<std::string> names;
        for (jsize i = 0; array && i < env->GetArrayLength(array); ++i) {
            auto item = static_cast<jstring>(env->GetObjectArrayElement(array, i));
            names.insert(engine::JniHelper::jstring2string(item));
            env->DeleteLocalRef(item);
        }
        env->DeleteLocalRef(name);
        env->DeleteLocalRef(loader);
        return names;
    }

    JNIEnv* env = nullptr;
    jclass activity = nullptr;
};

TEST_F(HostContractTest, EveryHostMethodResolvesWithItsSignature)
{
    ASSERT_FALSE(kHostMethods.empty() || kCallbacks.empty()) << "no contract in " << ANVIL_HOST_CONTRACT;
    for (const JavaMethod& method : kHostMethods) {
        jmethodID id = env->GetStaticMethodID(activity, method.name.c_str(), method.signature.c_str());
        EXPECT_NE(id, nullptr) << method.name << " " << method.signature;
        env->ExceptionClear();

        // The lookup the module's wrappers use finds it too.
        engine::JniMethodInfo info;
        ASSERT_TRUE(engine::JniHelper::getStaticMethodInfo(info, kActivity, method.name.c_str(),
                                                           method.signature.c_str()))
            << method.name;
        info.env->DeleteLocalRef(info.classID);
    }
}

TEST_F(HostContractTest, EveryDeclaredCallbackIsOneOfTheModulesExports)
{
    std::set<std::string> expected;
    for (const JavaMethod& callback : kCallbacks)
        expected.insert(callback.name);
    EXPECT_EQ(declaredNatives(), expected);
}

TEST_F(HostContractTest, EveryCallbackLinksToTheModuleFromJava)
{
    for (const JavaMethod& callback : kCallbacks) {
        SCOPED_TRACE(callback.name);
        const std::string symbol =
            std::string("Java_com_quorvane_Anvilcrest_AnvilcrestActivity_") + callback.name;
        EXPECT_NE(dlsym(RTLD_DEFAULT, symbol.c_str()), nullptr) << "not exported: " << symbol;

        jmethodID id = env->GetStaticMethodID(activity, callback.name.c_str(), callback.signature.c_str());
        ASSERT_NE(id, nullptr);
        // Calling it makes the JVM link the native method; a missing export
        // would throw UnsatisfiedLinkError here. Zero and null arguments.
        jvalue arguments[3] = {};
        env->CallStaticVoidMethodA(activity, id, arguments);
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            env->ExceptionClear();
            ADD_FAILURE() << "the JVM could not call " << callback.name;
        }
    }
}

TEST_F(HostContractTest, DesktopHostKeepsTheGuestKeyInTheProfile)
{
    const std::string first = Native::getGuestKey();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(Native::getGuestKey(), first);
    EXPECT_EQ(readWritable("guest_key.txt"), first);

    // Another profile, another key.
    const auto other = writable() / "other-profile";
    setSystemProperty("anvilcrest.profile", other.c_str());
    EXPECT_NE(Native::getGuestKey(), first);
    setSystemProperty("anvilcrest.profile", writable().c_str());
    EXPECT_EQ(Native::getGuestKey(), first);
}

TEST_F(HostContractTest, DesktopHostAnswersWithItsConfiguration)
{
    EXPECT_EQ(Native::GetClientType(), 0);
    EXPECT_EQ(Native::getGooglePlayUserId(), ""); // not signed in: null
    setSystemProperty("anvilcrest.clientTarget", "10");
    setSystemProperty("anvilcrest.googlePlayId", "g-7");
    setSystemProperty("anvilcrest.pushKey", "push-7");
    EXPECT_EQ(Native::GetClientType(), 10);
    EXPECT_EQ(Native::getGooglePlayUserId(), "g-7");
    EXPECT_EQ(Native::getPushKey(), "push-7");
    EXPECT_EQ(Native::requestGooglePlayMPcreate(), 0); // no rooms yet: nothing started
    setSystemProperty("anvilcrest.clientTarget", "0");
    clearSystemProperty("anvilcrest.googlePlayId");
}

TEST_F(HostContractTest, TheLoadHookIsExported)
{
    EXPECT_NE(dlsym(RTLD_DEFAULT, "JNI_OnLoad"), nullptr);
}

} // namespace
