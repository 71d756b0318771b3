// The module's load hook and the renderer's init entry of
// com.quorvane.engine.EngineActivity, which creates the game's application.
#include <jni.h>

#include "GameApp.h"

#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/platform/jni/JniHelper.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureCache.h"

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*)
{
    engine::JniHelper::setJavaVM(vm);
    return JNI_VERSION_1_4;
}

JNIEXPORT void JNICALL Java_com_quorvane_engine_EngineActivity_nativeInit(JNIEnv*, jobject, jint width,
                                                                          jint height)
{
    engine::Director* director = engine::Director::getInstance();
    if (!director->getOpenGLView()) {
        engine::RefPtr<engine::GLView> view(engine::GLView::create(width, height));
        GameApp::setEngineView(view.get());
        // Lives until the process ends, like the engine it drives.
        auto* application = new GameApp;
        application->run();
        return;
    }
    // The GL context was re-created: the game and its scenes stay as they
    // are; only GL resources come back.
    if (auto* renderer = engine::Renderer::current())
        renderer->recreateContext();
    engine::TextureCache::getInstance().reloadAllTextures();
}

} // extern "C"
