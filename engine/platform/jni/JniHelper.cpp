/*
 * Connects native threads to the Java VM, finds Java classes and static methods, and converts
 * strings between UTF-8 and Java's UTF-16. The VM pointer must be stored first, since the
 * environment of each thread is obtained from it. The class loader and its loadClass method are
 * shared by all threads; findClass uses them once they are known and falls back to FindClass until
 * then. Java exceptions raised by lookups are cleared here and turned into null or false results.
 */
#include "engine/platform/jni/JniHelper.h"

#include <atomic>

#include "engine/base/Log.h"

namespace engine {

namespace {

std::atomic<JavaVM*> g_vm{nullptr};

// A global reference to the class loader of the engine's classes, and its
// loadClass method; null until one is known.
std::atomic<jobject> g_classLoader{nullptr};
// Written before g_classLoader, so a thread that sees a loader also finds the method to call on
// it.
std::atomic<jmethodID> g_loadClass{nullptr};

// Detaches, when the thread ends, a thread that getEnv attached.
struct AttachedThread
{
    // Stays null on threads the VM already knew, so their attachment is left to whoever made it.
    JavaVM* vm = nullptr;
    ~AttachedThread()
    {
        if (vm)
            vm->DetachCurrentThread();
    }
};
thread_local AttachedThread t_attached;

// UTF-8 → UTF-16. A malformed, overlong or surrogate sequence becomes one
// U+FFFD for its first byte, and decoding goes on after it.
std::u16string toUtf16(const std::string& text)
{
    // Smallest code point allowed for each count of continuation bytes; anything lower is
    // overlong. C0 80 decodes to 0, below 0x80, so it gives two U+FFFD, one per byte.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    std::u16string out;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        unsigned char lead = bytes[i];
        size_t extra = 0;
        char32_t point = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            point = lead & 0x07;
        }
        // A stray continuation byte or an invalid lead leaves extra at 0 and fails here, as does a
        // sequence cut off by the end of the text.
        bool valid = extra > 0 && i + extra < size;
        for (size_t k = 1; valid && k <= extra; ++k) {
            valid = (bytes[i + k] & 0xC0) == 0x80;
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        valid = valid && point >= kSmallest[extra] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
        if (!valid) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        i += 1 + extra;
        if (point < 0x10000) {
            out.push_back(static_cast<char16_t>(point));
        } else {
            // Beyond the BMP a surrogate pair is needed. F0 9F 98 80 decodes to 0x1F600; less
            // 0x10000 that is 0xF600, whose upper bits 0x3D and low ten bits 0x200 give D83D DE00.
            point -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        }
    }
    return out;
}

// Six payload bits go into each continuation byte and the rest into the lead: 0x20AC becomes E2 82
// AC. The caller has already replaced unpaired surrogates, so no range check is made here.
void appendUtf8(std::string& out, char32_t point)
{
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// UTF-16 → UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(const char16_t* units, size_t size)
{
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        char32_t point = units[i];
        bool high = point >= 0xD800 && point <= 0xDBFF;
        bool low = point >= 0xDC00 && point <= 0xDFFF;
        // The bounds test comes first, so a high surrogate in the last position is not paired with
        // a unit past the end. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (high && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (high || low) {
            point = 0xFFFD;
        }
        appendUtf8(out, point);
    }
    return out;
}

// Clears a pending exception; true when there was one.
bool clearException(JNIEnv* env)
{
    if (!env->ExceptionCheck())
        return false;
    env->ExceptionClear();
    return true;
}

// Takes the class loader of `type` for later lookups. A class of the
// bootstrap loader has none; FindClass finds those anyway.
bool useClassLoaderOf(JNIEnv* env, jclass type)
{
    jclass classClass = env->FindClass("java/lang/Class");
    jmethodID getClassLoader = env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    jobject loader = env->CallObjectMethod(type, getClassLoader);
    env->DeleteLocalRef(classClass);
    if (clearException(env) || !loader)
        return false;
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    g_loadClass = env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    env->DeleteLocalRef(loaderClass);
    // A global reference outlives the current native call and works on every thread, which the
    // local one does not. The exchange hands back the old reference so that it can be released.
    jobject previous = g_classLoader.exchange(env->NewGlobalRef(loader));
    env->DeleteLocalRef(loader);
    if (previous)
        env->DeleteGlobalRef(previous);
    return true;
}

} // namespace

// Runs at the end of the inner block in call, before the exception check; JNI permits
// DeleteLocalRef while an exception is pending.
JniHelper::Arguments::~Arguments()
{
    for (jobject local : locals)
        env->DeleteLocalRef(local);
}

// The returned value only borrows the reference kept in locals, so it is valid until this object
// is destroyed.
jvalue JniHelper::Arguments::operator()(const std::string& text)
{
    jstring string = newStringUTF(env, text);
    locals.push_back(string);
    return jvalue{.l = string};
}

jvalue JniHelper::Arguments::operator()(const char* text)
{
    // A null pointer is passed as Java null, not as an empty string; building a std::string from
    // it would be undefined.
    return text ? (*this)(std::string(text)) : jvalue{.l = nullptr};
}

void JniHelper::setJavaVM(JavaVM* vm)
{
    // Must precede getEnv, which reads g_vm and returns null without it.
    g_vm = vm;
    JNIEnv* env = getEnv();
    if (!env)
        return;
    // On the thread that loads the library, FindClass goes through the loader
    // of the class that asked for it: take that loader while it is at hand.
    jclass activity = env->FindClass("com/quorvane/engine/EngineActivity");
    if (clearException(env) || !activity)
        return;
    useClassLoaderOf(env, activity);
    env->DeleteLocalRef(activity);
}

bool JniHelper::setClassLoaderFrom(jobject object)
{
    JNIEnv* env = getEnv();
    if (!env || !object)
        return false;
    jclass type = env->GetObjectClass(object);
    bool taken = useClassLoaderOf(env, type);
    env->DeleteLocalRef(type);
    return taken;
}

JavaVM* JniHelper::getJavaVM()
{
    return g_vm;
}

JNIEnv* JniHelper::getEnv()
{
    JavaVM* vm = g_vm;
    if (!vm)
        return nullptr;
    JNIEnv* env = nullptr;
    jint status = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    if (status == JNI_OK)
        return env;
    // Only a detached thread is worth attaching; any other status, such as an unsupported JNI
    // version, is a failure.
    if (status != JNI_EDETACHED ||
        vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
        log("JniHelper: cannot attach this thread to the Java VM");
        return nullptr;
    }
    // Arms the thread-local destructor, so only threads attached here get detached when they end.
    t_attached.vm = vm;
    return env;
}

jclass JniHelper::findClass(const char* className)
{
    JNIEnv* env = getEnv();
    if (!env) {
        log("JniHelper: no Java VM to find class %s", className);
        return nullptr;
    }
    jclass type = nullptr;
    if (jobject loader = g_classLoader) {
        std::string dotted(className);
        // loadClass expects dots where FindClass expects slashes:
        // com/quorvane/engine/EngineActivity becomes com.quorvane.engine.EngineActivity.
        for (char& c : dotted)
            c = c == '/' ? '.' : c;
        jstring name = env->NewStringUTF(dotted.c_str());
        type = static_cast<jclass>(env->CallObjectMethod(loader, g_loadClass, name));
        env->DeleteLocalRef(name);
    } else {
        type = env->FindClass(className);
    }
    // Both lookups report a missing class by throwing, and the exception has to be cleared before
    // further JNI calls are made.
    if (clearException(env) || !type) {
        log("JniHelper: class %s not found", className);
        return nullptr;
    }
    return type;
}

bool JniHelper::getStaticMethodInfo(JniMethodInfo& info, const char* className, const char* methodName,
                                    const char* signature)
{
    jclass type = findClass(className);
    if (!type)
        return false;
    JNIEnv* env = getEnv();
    jmethodID method = env->GetStaticMethodID(type, methodName, signature);
    if (clearException(env) || !method) {
        log("JniHelper: static method %s.%s%s not found", className, methodName, signature);
        env->DeleteLocalRef(type);
        return false;
    }
    // Filled in only on success, when the class reference passes to the caller; on failure info is
    // untouched and nothing is left to delete.
    info.env = env;
    info.classID = type;
    info.methodID = method;
    return true;
}

std::string JniHelper::jstring2string(jstring text)
{
    JNIEnv* env = getEnv();
    if (!env || !text)
        return {};
    // Counts UTF-16 units, not characters. GetStringRegion copies them into our buffer, so there
    // is nothing to release afterwards.
    jsize length = env->GetStringLength(text);
    std::u16string units(static_cast<size_t>(length), u'\0');
    env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
    return toUtf8(units.data(), units.size());
}

jstring JniHelper::newStringUTF(JNIEnv* env, const std::string& text)
{
    std::u16string units = toUtf16(text);
    // NewString takes an explicit length, so embedded zeros survive. JNI's own NewStringUTF would
    // stop at the first zero and expects modified UTF-8.
    return env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

// True means no exception, the reverse of clearException; on false, call replaces the result with
// its fallback.
bool JniHelper::checkException(JNIEnv* env, const char* className, const char* methodName)
{
    if (!clearException(env))
        return true;
    log("JniHelper: %s.%s threw an exception", className, methodName);
    return false;
}

} // namespace engine
