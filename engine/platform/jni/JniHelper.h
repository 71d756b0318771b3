#pragma once

// The engine's way into Java: the VM and the host's class loader, and static calls with their
// arguments and results converted (the host activity's methods, called from the game and the engine).

#include <jni.h>

#include <string>
#include <type_traits>
#include <vector>

namespace engine {

struct JniMethodInfo
{
    JNIEnv* env = nullptr;
    jclass classID = nullptr; // a local reference: the caller deletes it
    jmethodID methodID = nullptr;
};

// Calls from the engine into the host's Java classes.
//
// Classes are looked up through the class loader of the engine's activity
// (captured when the VM is handed over, or given by `setClassLoaderFrom`):
// `FindClass` on a thread that native code attached sees only the system
// class loader, which may not know the host's classes.
class JniHelper
{
public:
    // Called from JNI_OnLoad. Also remembers the class loader that loaded
    // com.quorvane.engine.EngineActivity when that class is visible from here.
    static void setJavaVM(JavaVM* vm);
    static JavaVM* getJavaVM();

    // Classes are looked up through the class loader of `object`'s class from
    // now on. Returns false when that loader cannot be taken.
    static bool setClassLoaderFrom(jobject object);

    // The calling thread's environment; a thread the VM does not know yet is
    // attached, and detached again when it ends. Null without a VM.
    static JNIEnv* getEnv();

    // A local reference to the class ("com/quorvane/Anvilcrest/AnvilcrestActivity"),
    // or null with one log line.
    static jclass findClass(const char* className);

    // Looks up a static method. A missing class or method clears the Java
    // exception, writes one log line and returns false.
    static bool getStaticMethodInfo(JniMethodInfo& info, const char* className, const char* methodName,
                                    const char* signature);

    // Java strings are UTF-16; these convert from and to UTF-8 exactly,
    // including characters outside the BMP and embedded zero bytes. Invalid
    // UTF-8 becomes U+FFFD.
    static std::string jstring2string(jstring text);
    static jstring newStringUTF(JNIEnv* env, const std::string& text);

    // Calls a static method with the given JNI signature; arguments may be
    // std::string or const char* (passed as java.lang.String), int, long long,
    // bool, float or double. Every local reference made for the call is
    // deleted. When the lookup fails, or the Java method throws (the exception
    // is logged and cleared), the `fallback` value is returned. A void call
    // returns whether it was made without a failed lookup or an exception.
    template <class... Args>
    static bool callStaticVoidMethod(const char* className, const char* methodName, const char* signature,
                                     const Args&... args)
    {
        return call(className, methodName, signature, false, &JNIEnv::CallStaticVoidMethodA, args...);
    }

    template <class... Args>
    static int callStaticIntMethod(const char* className, const char* methodName, const char* signature,
                                   int fallback, const Args&... args)
    {
        return call(className, methodName, signature, fallback, &JNIEnv::CallStaticIntMethodA, args...);
    }

    template <class... Args>
    static bool callStaticBooleanMethod(const char* className, const char* methodName, const char* signature,
                                        bool fallback, const Args&... args)
    {
        return call(className, methodName, signature, jboolean(fallback), &JNIEnv::CallStaticBooleanMethodA,
                    args...) != JNI_FALSE;
    }

    // A null result also gives `fallback`.
    template <class... Args>
    static std::string callStaticStringMethod(const char* className, const char* methodName,
                                              const char* signature, const std::string& fallback,
                                              const Args&... args)
    {
        jobject result = call(className, methodName, signature, jobject(nullptr),
                              &JNIEnv::CallStaticObjectMethodA, args...);
        if (!result)
            return fallback;
        std::string text = jstring2string(static_cast<jstring>(result));
        getEnv()->DeleteLocalRef(result);
        return text;
    }

private:
    // Local references made for one call's arguments, deleted when it ends.
    struct Arguments
    {
        JNIEnv* env;
        std::vector<jobject> locals;
        ~Arguments();

        jvalue operator()(const std::string& text);
        jvalue operator()(const char* text);
        jvalue operator()(int value) { return jvalue{.i = value}; }
        jvalue operator()(long long value) { return jvalue{.j = value}; }
        jvalue operator()(bool value)
        {
            return jvalue{.z = static_cast<jboolean>(value ? JNI_TRUE : JNI_FALSE)};
        }
        jvalue operator()(float value) { return jvalue{.f = value}; }
        jvalue operator()(double value) { return jvalue{.d = value}; }
    };

    // False (after logging and clearing it) when the last call threw.
    static bool checkException(JNIEnv* env, const char* className, const char* methodName);

    // `invoke` is the JNIEnv member for the return type, e.g. CallStaticIntMethodA.
    template <class Result, class Invoke, class... Args>
    static Result call(const char* className, const char* methodName, const char* signature, Result fallback,
                       Invoke invoke, const Args&... args)
    {
        JniMethodInfo info;
        if (!getStaticMethodInfo(info, className, methodName, signature))
            return fallback;
        Result result = fallback;
        {
            Arguments arguments{info.env, {}};
            jvalue values[sizeof...(Args) + 1] = {arguments(args)...};
            if constexpr (std::is_void_v<decltype((info.env->*invoke)(info.classID, info.methodID,
                                                                      values))>) {
                (info.env->*invoke)(info.classID, info.methodID, values);
                result = Result(true); // a void call reports whether it was made
            } else
                result = static_cast<Result>((info.env->*invoke)(info.classID, info.methodID, values));
        }
        if (!checkException(info.env, className, methodName))
            result = fallback;
        info.env->DeleteLocalRef(info.classID);
        return result;
    }
};

} // namespace engine
