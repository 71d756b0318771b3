// The native entries of com.quorvane.engine.EngineActivity, all called on the
// engine thread. nativeInit and JNI_OnLoad belong to the game module, which
// creates its application there.
#include <jni.h>

#include <algorithm>
#include <vector>

#include "engine/core/Director.h"
#include "engine/platform/Application.h"
#include "engine/platform/TextInput.h"
#include "engine/platform/jni/JniHelper.h"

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

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeRender(JNIEnv*, jobject)
{
    Director::getInstance()->mainLoop();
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
