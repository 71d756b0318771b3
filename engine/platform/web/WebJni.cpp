// The Java VM of the browser build: a JNI function table whose entries forward
// to the JavaScript host, which plays the Java side (the host activity, the
// engine's activity and the few system classes the engine asks for). The
// module and the engine call it through the same JNI as on the desktop, and
// the host calls the same exported entries and callbacks, so neither side of
// the bridge differs between the two builds.
//
// References are handles of the host's object table; a method id is a handle
// of its method table. Only the functions the engine and the module use are
// filled in; the others are null, and calling one traps.
#include <jni.h>

#include <emscripten/emscripten.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The host's side, in engine/platform/web/jni-library.js (which hands each call to the page's host).
extern "C" {
int anvil_jni_find_class(const char* name);
int anvil_jni_object_class(int object);
int anvil_jni_method(int type, const char* name, const char* signature, int isStatic);
int anvil_jni_call(int target, int method, const jvalue* arguments, jvalue* result);
int anvil_jni_new_global(int object);
void anvil_jni_delete(int object);
int anvil_jni_exception(int take);
void anvil_jni_exception_clear();
void anvil_jni_throw(int throwable);
int anvil_jni_new_string(const jchar* units, int length);
int anvil_jni_string_length(int text);
void anvil_jni_string_region(int text, int start, int length, jchar* out);
int anvil_jni_array_length(int array);
void anvil_jni_array_region(int array, int start, int length, void* out, char kind);
int anvil_jni_new_array(char kind, int length);
void anvil_jni_set_array_region(int array, int start, int length, const void* in, char kind);
}

namespace {

int handle(const void* reference)
{
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(reference));
}

template <class Reference> Reference reference(int handle)
{
    return reinterpret_cast<Reference>(static_cast<std::uintptr_t>(handle));
}

// The argument types of each method id the host handed out, for the calls
// that take their arguments as C varargs.
std::unordered_map<int, std::string>& argumentTypes()
{
    static std::unordered_map<int, std::string> types;
    return types;
}

// The first letter of each argument type of a JNI signature, "(ILjava/lang/String;[B)V" → "IL[".
std::string typeLetters(const char* signature)
{
    std::string letters;
    for (const char* c = signature + 1; *c && *c != ')'; ++c) {
        letters.push_back(*c);
        while (*c == '[')
            ++c;
        if (*c == 'L')
            while (*c && *c != ';')
                ++c;
    }
    return letters;
}

jmethodID method(jclass type, const char* name, const char* signature, bool isStatic)
{
    const int id = anvil_jni_method(handle(type), name, signature, isStatic ? 1 : 0);
    if (id)
        argumentTypes()[id] = typeLetters(signature);
    return reference<jmethodID>(id);
}

// C varargs as a jvalue array, by the method's argument types (after the default promotions).
std::vector<jvalue> fromVarargs(jmethodID methodID, va_list arguments)
{
    std::vector<jvalue> values;
    for (char type : argumentTypes()[handle(methodID)]) {
        jvalue value{};
        switch (type) {
        case 'J':
            value.j = va_arg(arguments, jlong);
            break;
        case 'F':
            value.f = static_cast<jfloat>(va_arg(arguments, double));
            break;
        case 'D':
            value.d = va_arg(arguments, double);
            break;
        case 'L':
        case '[':
            value.l = va_arg(arguments, jobject);
            break;
        default: // Z, B, C, S and I arrive as int
            value.i = va_arg(arguments, int);
            break;
        }
        values.push_back(value);
    }
    return values;
}

jvalue call(const void* target, jmethodID methodID, const jvalue* arguments)
{
    jvalue result{};
    anvil_jni_call(handle(target), handle(methodID), arguments, &result);
    return result;
}

jclass FindClass(JNIEnv*, const char* name)
{
    return reference<jclass>(anvil_jni_find_class(name));
}

jclass GetObjectClass(JNIEnv*, jobject object)
{
    return reference<jclass>(anvil_jni_object_class(handle(object)));
}

jmethodID GetMethodID(JNIEnv*, jclass type, const char* name, const char* signature)
{
    return method(type, name, signature, false);
}

jmethodID GetStaticMethodID(JNIEnv*, jclass type, const char* name, const char* signature)
{
    return method(type, name, signature, true);
}

// The C++ face of jni.h calls the va_list forms of the varargs calls.
jobject CallObjectMethodV(JNIEnv*, jobject object, jmethodID methodID, va_list arguments)
{
    const auto values = fromVarargs(methodID, arguments);
    return call(object, methodID, values.data()).l;
}

void CallStaticVoidMethodV(JNIEnv*, jclass type, jmethodID methodID, va_list arguments)
{
    const auto values = fromVarargs(methodID, arguments);
    call(type, methodID, values.data());
}

jobject CallObjectMethod(JNIEnv* env, jobject object, jmethodID methodID, ...)
{
    va_list arguments;
    va_start(arguments, methodID);
    jobject result = CallObjectMethodV(env, object, methodID, arguments);
    va_end(arguments);
    return result;
}

void CallStaticVoidMethod(JNIEnv* env, jclass type, jmethodID methodID, ...)
{
    va_list arguments;
    va_start(arguments, methodID);
    CallStaticVoidMethodV(env, type, methodID, arguments);
    va_end(arguments);
}

void CallStaticVoidMethodA(JNIEnv*, jclass type, jmethodID methodID, const jvalue* arguments)
{
    call(type, methodID, arguments);
}

jint CallStaticIntMethodA(JNIEnv*, jclass type, jmethodID methodID, const jvalue* arguments)
{
    return call(type, methodID, arguments).i;
}

jboolean CallStaticBooleanMethodA(JNIEnv*, jclass type, jmethodID methodID, const jvalue* arguments)
{
    return call(type, methodID, arguments).z;
}

jobject CallStaticObjectMethodA(JNIEnv*, jclass type, jmethodID methodID, const jvalue* arguments)
{
    return call(type, methodID, arguments).l;
}

jobject NewGlobalRef(JNIEnv*, jobject object)
{
    return reference<jobject>(anvil_jni_new_global(handle(object)));
}

void DeleteRef(JNIEnv*, jobject object)
{
    anvil_jni_delete(handle(object));
}

jboolean ExceptionCheck(JNIEnv*)
{
    return anvil_jni_exception(0) ? JNI_TRUE : JNI_FALSE;
}

jthrowable ExceptionOccurred(JNIEnv*)
{
    return reference<jthrowable>(anvil_jni_exception(1));
}

void ExceptionClear(JNIEnv*)
{
    anvil_jni_exception_clear();
}

void ExceptionDescribe(JNIEnv*)
{
    anvil_jni_exception_clear(); // the host has logged it when it was thrown
}

jint Throw(JNIEnv*, jthrowable throwable)
{
    anvil_jni_throw(handle(throwable));
    return 0;
}

jstring NewString(JNIEnv*, const jchar* units, jsize length)
{
    return reference<jstring>(anvil_jni_new_string(units, length));
}

// Modified UTF-8 differs from UTF-8 only where the engine never goes (NUL, and
// characters outside the BMP as surrogate pairs): a plain UTF-8 decoding serves.
jstring NewStringUTF(JNIEnv* env, const char* text)
{
    std::u16string units;
    for (const auto* c = reinterpret_cast<const unsigned char*>(text); *c;) {
        char32_t point = *c++;
        int extra = point >= 0xF0 ? 3 : point >= 0xE0 ? 2 : point >= 0xC0 ? 1 : 0;
        point &= extra ? 0x3F >> extra : 0x7F;
        for (; extra > 0 && (*c & 0xC0) == 0x80; --extra)
            point = (point << 6) | (*c++ & 0x3F);
        if (point >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(point));
        }
    }
    return NewString(env, reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

jsize GetStringLength(JNIEnv*, jstring text)
{
    return anvil_jni_string_length(handle(text));
}

void GetStringRegion(JNIEnv*, jstring text, jsize start, jsize length, jchar* out)
{
    anvil_jni_string_region(handle(text), start, length, out);
}

jsize GetArrayLength(JNIEnv*, jarray array)
{
    return anvil_jni_array_length(handle(array));
}

template <char Kind, class Element, class Array>
void getRegion(JNIEnv*, Array array, jsize start, jsize length, Element* out)
{
    anvil_jni_array_region(handle(array), start, length, out, Kind);
}

jbyteArray NewByteArray(JNIEnv*, jsize length)
{
    return reference<jbyteArray>(anvil_jni_new_array('B', length));
}

void SetByteArrayRegion(JNIEnv*, jbyteArray array, jsize start, jsize length, const jbyte* in)
{
    anvil_jni_set_array_region(handle(array), start, length, in, 'B');
}

JNINativeInterface_ makeFunctions()
{
    JNINativeInterface_ f{};
    f.FindClass = FindClass;
    f.GetObjectClass = GetObjectClass;
    f.GetMethodID = GetMethodID;
    f.GetStaticMethodID = GetStaticMethodID;
    f.CallObjectMethod = CallObjectMethod;
    f.CallObjectMethodV = CallObjectMethodV;
    f.CallStaticVoidMethod = CallStaticVoidMethod;
    f.CallStaticVoidMethodV = CallStaticVoidMethodV;
    f.CallStaticVoidMethodA = CallStaticVoidMethodA;
    f.CallStaticIntMethodA = CallStaticIntMethodA;
    f.CallStaticBooleanMethodA = CallStaticBooleanMethodA;
    f.CallStaticObjectMethodA = CallStaticObjectMethodA;
    f.NewGlobalRef = NewGlobalRef;
    f.DeleteGlobalRef = DeleteRef;
    f.DeleteLocalRef = DeleteRef;
    f.ExceptionCheck = ExceptionCheck;
    f.ExceptionOccurred = ExceptionOccurred;
    f.ExceptionClear = ExceptionClear;
    f.ExceptionDescribe = ExceptionDescribe;
    f.Throw = Throw;
    f.NewString = NewString;
    f.NewStringUTF = NewStringUTF;
    f.GetStringLength = GetStringLength;
    f.GetStringRegion = GetStringRegion;
    f.GetArrayLength = GetArrayLength;
    f.GetIntArrayRegion = getRegion<'I', jint, jintArray>;
    f.GetFloatArrayRegion = getRegion<'F', jfloat, jfloatArray>;
    f.GetByteArrayRegion = getRegion<'B', jbyte, jbyteArray>;
    f.NewByteArray = NewByteArray;
    f.SetByteArrayRegion = SetByteArrayRegion;
    return f;
}

const JNINativeInterface_ g_functions = makeFunctions();
JNIEnv g_env{&g_functions};

jint GetEnv(JavaVM*, void** env, jint)
{
    *env = &g_env;
    return JNI_OK;
}

jint AttachCurrentThread(JavaVM*, void** env, void*)
{
    *env = &g_env;
    return JNI_OK;
}

jint DetachCurrentThread(JavaVM*)
{
    return JNI_OK;
}

const JNIInvokeInterface_ g_invoke = [] {
    JNIInvokeInterface_ f{};
    f.GetEnv = GetEnv;
    f.AttachCurrentThread = AttachCurrentThread;
    f.AttachCurrentThreadAsDaemon = AttachCurrentThread;
    f.DetachCurrentThread = DetachCurrentThread;
    return f;
}();
JavaVM g_vm{&g_invoke};

} // namespace

// What the page's host hands to JNI_OnLoad and to every native entry it calls.
extern "C" EMSCRIPTEN_KEEPALIVE JavaVM* anvilWebJavaVM()
{
    return &g_vm;
}

extern "C" EMSCRIPTEN_KEEPALIVE JNIEnv* anvilWebJniEnv()
{
    return &g_env;
}
