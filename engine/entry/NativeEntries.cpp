// The native entries of com.quorvane.engine.EngineActivity, called on the
// engine thread unless they say otherwise. nativeInit and JNI_OnLoad belong to the game module, which
// creates its application there.
#include <jni.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <vector>

#include "engine/base/DeviceClock.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/Application.h"
#include "engine/platform/HttpClient.h"
#include "engine/platform/TextInput.h"
#include "engine/platform/jni/JniHelper.h"
#include "engine/render/ImageWriter.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

namespace {

using engine::Director;

// Calls `handle(id, x, y)` for every touch of the three parallel arrays.
template <class Handle>
void forEachTouch(JNIEnv* env, jintArray ids, jfloatArray xs, jfloatArray ys, Handle handle)
{
    if (!ids || !xs || !ys)
        return;
    jsize count = std::min({env->GetArrayLength(ids), env->GetArrayLength(xs), env->GetArrayLength(ys)});
    std::vector<jint> id(static_cast<size_t>(count));
    std::vector<jfloat> x(id.size()), y(id.size());
    env->GetIntArrayRegion(ids, 0, count, id.data());
    env->GetFloatArrayRegion(xs, 0, count, x.data());
    env->GetFloatArrayRegion(ys, 0, count, y.data());
    for (size_t i = 0; i < id.size(); ++i)
        handle(id[i], x[i], y[i]);
}

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void writePair(JsonWriter& json, const char* key, float first, float second)
{
    json.Key(key);
    json.StartArray();
    json.Double(first);
    json.Double(second);
    json.EndArray();
}

// One node and, nested, its children in drawing order: what a scenario checks.
void writeNode(JsonWriter& json, const engine::Node& node)
{
    json.StartObject();
    json.Key("class");
    json.String(node.typeName());
    json.Key("tag");
    json.Int(node.getTag());
    json.Key("z");
    json.Int(node.getLocalZOrder());
    writePair(json, "position", node.getPositionX(), node.getPositionY());
    writePair(json, "anchor", node.getAnchorPoint().x, node.getAnchorPoint().y);
    writePair(json, "size", node.getContentSize().width, node.getContentSize().height);
    writePair(json, "scale", node.getScaleX(), node.getScaleY());
    json.Key("rotation");
    json.Double(node.getRotation());
    json.Key("visible");
    json.Bool(node.isVisible());
    json.Key("opacity");
    json.Int(node.getOpacity());
    json.Key("color");
    json.StartArray();
    json.Int(node.getColor().r);
    json.Int(node.getColor().g);
    json.Int(node.getColor().b);
    json.EndArray();
    if (std::string content = node.describeContent(); !content.empty()) {
        json.Key("content");
        json.String(content.c_str(), static_cast<rapidjson::SizeType>(content.size()));
    }
    json.Key("children");
    json.StartArray();
    for (const engine::Node* child : node.getChildren())
        writeNode(json, *child);
    json.EndArray();
    json.EndObject();
}

// A node with `tag` that is drawn: it and every ancestor visible.
bool hasVisibleTag(const engine::Node& node, int tag)
{
    if (!node.isVisible())
        return false;
    if (node.getTag() == tag)
        return true;
    return std::any_of(node.getChildren().begin(), node.getChildren().end(),
                       [tag](const engine::Node* child) { return hasVisibleTag(*child, tag); });
}

// The Java method the log sink calls, held while forwarding is on.
jclass g_logClass = nullptr;
jmethodID g_logMethod = nullptr;

// Runs on whichever thread logged, under the log's lock.
void forwardLogLine(const std::string& line)
{
    JNIEnv* env = engine::JniHelper::getEnv();
    if (!env || !g_logClass)
        return;
    // A line may be logged while a Java exception is pending (a failed host
    // call reports itself); keep that exception for its owner.
    jthrowable pending = env->ExceptionOccurred();
    if (pending)
        env->ExceptionClear();
    jstring text = engine::JniHelper::newStringUTF(env, line);
    env->CallStaticVoidMethod(g_logClass, g_logMethod, text);
    if (env->ExceptionCheck())
        env->ExceptionClear();
    env->DeleteLocalRef(text);
    if (pending) {
        env->Throw(pending);
        env->DeleteLocalRef(pending);
    }
}

jbyteArray newByteArray(JNIEnv* env, const std::vector<char>& bytes)
{
    jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
    if (array && !bytes.empty())
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                                reinterpret_cast<const jbyte*>(bytes.data()));
    return array;
}

// A com.quorvane.engine.ServerExchange of `exchange`, or null when it cannot be made.
jobject newServerExchange(JNIEnv* env, const engine::HttpExchange& exchange)
{
    jclass type = env->FindClass("com/quorvane/engine/ServerExchange");
    if (!type)
        return nullptr;
    jmethodID make =
        env->GetMethodID(type, "<init>", "(JLjava/lang/String;Ljava/lang/String;[BI[BLjava/lang/String;)V");
    jstring method = engine::JniHelper::newStringUTF(
        env, exchange.type == engine::HttpRequest::Type::Post ? "POST" : "GET");
    jstring url = engine::JniHelper::newStringUTF(env, exchange.url);
    jbyteArray sent = newByteArray(env, exchange.sent);
    jbyteArray body = newByteArray(env, exchange.body);
    jstring error = engine::JniHelper::newStringUTF(env, exchange.error);
    jobject made = make ? env->NewObject(type, make, static_cast<jlong>(exchange.number), method, url, sent,
                                         static_cast<jint>(exchange.code), body, error)
                        : nullptr;
    for (jobject local :
         {static_cast<jobject>(method), static_cast<jobject>(url), static_cast<jobject>(sent),
          static_cast<jobject>(body), static_cast<jobject>(error), static_cast<jobject>(type)})
        if (local)
            env->DeleteLocalRef(local);
    return made;
}

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeRender(JNIEnv*, jobject, jboolean draw)
{
    Director::getInstance()->setFrameDrawing(draw == JNI_TRUE);
    Director::getInstance()->mainLoop();
}

JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeRenderStep(JNIEnv*, jobject,
                                                                                jfloat seconds, jboolean draw)
{
    Director::getInstance()->setFrameDrawing(draw == JNI_TRUE);
    // A pinned device clock (a replayed session) moves with the fixed frames,
    // so the game reads the same time at the same frame on every run.
    if (engine::deviceTimePinned())
        engine::advanceDeviceTime(seconds);
    Director::getInstance()->mainLoop(seconds);
}

JNIEXPORT jint JNICALL Java_com_quorvane_engine_EngineActivity_nativeTransfersUnderWay(JNIEnv*, jclass)
{
    return engine::HttpClient::transfersUnderWay();
}

// The host's side of the server answers (engine/platform/HttpClient.h): any thread.
JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeSetServerAnswers(JNIEnv*, jclass,
                                                                                      jint answers)
{
    engine::HttpClient::setAnswers(static_cast<engine::HttpAnswers>(answers));
}

JNIEXPORT jobjectArray JNICALL
Java_com_quorvane_engine_EngineActivity_nativeReleaseHeldServerAnswers(JNIEnv* env, jclass)
{
    std::vector<engine::HttpExchange> released = engine::HttpClient::releaseHeldAnswers();
    jclass type = env->FindClass("com/quorvane/engine/ServerExchange");
    if (!type)
        return nullptr;
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(released.size()), type, nullptr);
    env->DeleteLocalRef(type);
    for (size_t i = 0; array && i < released.size(); ++i) {
        jobject exchange = newServerExchange(env, released[i]);
        env->SetObjectArrayElement(array, static_cast<jsize>(i), exchange);
        if (exchange)
            env->DeleteLocalRef(exchange);
    }
    return array;
}

JNIEXPORT jobject JNICALL Java_com_quorvane_engine_EngineActivity_nativeWaitingServerRequest(JNIEnv* env,
                                                                                             jclass,
                                                                                             jlong number)
{
    auto waiting = engine::HttpClient::waitingRequest(static_cast<unsigned long long>(number));
    return waiting ? newServerExchange(env, *waiting) : nullptr;
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_engine_EngineActivity_nativeAnswerServerRequest(
    JNIEnv* env, jclass, jlong number, jint status, jbyteArray body, jstring error)
{
    std::vector<char> bytes;
    if (body) {
        bytes.resize(static_cast<size_t>(env->GetArrayLength(body)));
        env->GetByteArrayRegion(body, 0, static_cast<jsize>(bytes.size()),
                                reinterpret_cast<jbyte*>(bytes.data()));
    }
    std::string text = error ? engine::JniHelper::jstring2string(error) : std::string();
    return engine::HttpClient::answer(static_cast<unsigned long long>(number), status, std::move(bytes),
                                      std::move(text))
               ? JNI_TRUE
               : JNI_FALSE;
}

JNIEXPORT jlong JNICALL Java_com_quorvane_engine_EngineActivity_nativeServerRequestsSent(JNIEnv*, jclass)
{
    return static_cast<jlong>(engine::HttpClient::requestsSent());
}

// Any thread: the host signs its own connections to the game server in with the game's cookies.
JNIEXPORT jstring JNICALL Java_com_quorvane_engine_EngineActivity_nativeCookieHeader(JNIEnv* env, jclass,
                                                                                     jstring host)
{
    return engine::JniHelper::newStringUTF(
        env, engine::HttpClient::cookieHeader(engine::JniHelper::jstring2string(host)));
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_engine_EngineActivity_nativeScreenshot(JNIEnv*, jobject,
                                                                                    jstring path)
{
    engine::Renderer* renderer = engine::Renderer::current();
    if (!renderer) {
        engine::log("screenshot: no renderer is running");
        return JNI_FALSE;
    }
    // The frame as the game stands now: a host that skips drawing may not have drawn the last one.
    Director::getInstance()->drawScene();
    int width = 0, height = 0;
    std::vector<uint8_t> rgba = renderer->readPixels(width, height);
    return engine::writePng(engine::JniHelper::jstring2string(path), rgba, width, height) ? JNI_TRUE
                                                                                          : JNI_FALSE;
}

// The frame as 0xAARRGGBB ints, rows top-down, for the desktop window.
// False when there is no renderer or `argb` is not the frame's size.
JNIEXPORT jboolean JNICALL Java_com_quorvane_engine_EngineActivity_nativeReadFrame(JNIEnv* env, jobject,
                                                                                   jintArray argb)
{
    engine::Renderer* renderer = engine::Renderer::current();
    if (!renderer || !argb)
        return JNI_FALSE;
    const auto length = static_cast<size_t>(env->GetArrayLength(argb));
    // The array is pinned only while GL writes into it: no JNI call happens in between.
    auto* out = static_cast<uint32_t*>(env->GetPrimitiveArrayCritical(argb, nullptr));
    if (!out)
        return JNI_FALSE;
    bool read = renderer->readPixelsArgb(out, length);
    env->ReleasePrimitiveArrayCritical(argb, out, read ? 0 : JNI_ABORT);
    return read ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jstring JNICALL Java_com_quorvane_engine_EngineActivity_nativeDumpScene(JNIEnv* env, jobject)
{
    rapidjson::StringBuffer buffer;
    JsonWriter json(buffer);
    if (const engine::Scene* scene = Director::getInstance()->getRunningScene())
        writeNode(json, *scene);
    else
        json.Null();
    return engine::JniHelper::newStringUTF(env, std::string(buffer.GetString(), buffer.GetSize()));
}

JNIEXPORT jboolean JNICALL Java_com_quorvane_engine_EngineActivity_nativeIsTagVisible(JNIEnv*, jobject,
                                                                                      jint tag)
{
    const engine::Scene* scene = Director::getInstance()->getRunningScene();
    return scene && hasVisibleTag(*scene, tag) ? JNI_TRUE : JNI_FALSE;
}

// While on, every log line also goes to the static EngineActivity.onEngineLog
// (and still to stderr), so the host can wait for the lines the game writes.
JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeForwardLog(JNIEnv* env, jclass owner,
                                                                                jboolean on)
{
    // Once setLogSink returns no line is being forwarded, so the class may go.
    engine::setLogSink({});
    engine::setLogEcho(false);
    if (g_logClass) {
        env->DeleteGlobalRef(g_logClass);
        g_logClass = nullptr;
    }
    if (!on)
        return;
    g_logMethod = env->GetStaticMethodID(owner, "onEngineLog", "(Ljava/lang/String;)V");
    if (!g_logMethod) {
        env->ExceptionClear();
        engine::log("nativeForwardLog: EngineActivity.onEngineLog(String) is missing");
        return;
    }
    g_logClass = static_cast<jclass>(env->NewGlobalRef(owner));
    engine::setLogEcho(true);
    engine::setLogSink(forwardLogLine);
}

JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeTouchesBegin(JNIEnv*, jobject, jint id,
                                                                                  jfloat x, jfloat y)
{
    Director::getInstance()->handleTouchBegan(id, x, y);
}

JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeTouchesMove(JNIEnv* env, jobject,
                                                                                 jintArray ids,
                                                                                 jfloatArray xs,
                                                                                 jfloatArray ys)
{
    forEachTouch(env, ids, xs, ys,
                 [](int id, float x, float y) { Director::getInstance()->handleTouchMoved(id, x, y); });
}

JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeTouchesEnd(JNIEnv*, jobject, jint id,
                                                                                jfloat x, jfloat y)
{
    Director::getInstance()->handleTouchEnded(id, x, y);
}

JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeTouchesCancel(JNIEnv* env, jobject,
                                                                                   jintArray ids,
                                                                                   jfloatArray xs,
                                                                                   jfloatArray ys)
{
    forEachTouch(env, ids, xs, ys,
                 [](int id, float x, float y) { Director::getInstance()->handleTouchCancelled(id, x, y); });
}

JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeKeyBack(JNIEnv*, jobject)
{
    Director::getInstance()->handleBackKey();
}

JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeOnPause(JNIEnv*, jobject)
{
    if (auto* application = engine::Application::getInstance())
        application->applicationDidEnterBackground();
}

JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeOnResume(JNIEnv*, jobject)
{
    if (auto* application = engine::Application::getInstance())
        application->applicationWillEnterForeground();
}

JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeTextInputResult(JNIEnv*, jobject,
                                                                                     jstring text)
{
    engine::TextInput::deliver(engine::JniHelper::jstring2string(text));
}

} // extern "C"
