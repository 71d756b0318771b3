// The module's load hook and the renderer's init entry of
// com.quorvane.engine.EngineActivity, which creates the game's application.
#include <jni.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "GameApp.h"
#include "GameSettings.h"
#include "urlstring.h"

#include "engine/base/DeviceClock.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/jni/JniHelper.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureCache.h"

namespace {

std::string systemProperty(const char* key)
{
    return engine::JniHelper::callStaticStringMethod("java/lang/System", "getProperty",
                                                     "(Ljava/lang/String;)Ljava/lang/String;", "", key);
}

// A whole number in `text`, or nothing (and the log says why) when it is none.
std::optional<long long> wholeNumber(const char* property, const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE) {
        engine::log("%s: not a whole number, ignored: %s", property, text.c_str());
        return std::nullopt;
    }
    return value;
}

// What makes one run differ from the next, fixed by the host when it records
// or replays a session: the seed of the game's random draws, and the device
// clock's start (seconds since the epoch), which then moves with the frames.
void takeReplaySources()
{
    if (std::string seed = systemProperty("anvilcrest.randomSeed"); !seed.empty())
        if (auto value = wholeNumber("anvilcrest.randomSeed", seed))
            SetRandomSeed(static_cast<long>(*value));
    if (std::string clock = systemProperty("anvilcrest.deviceClock"); !clock.empty())
        if (auto value = wholeNumber("anvilcrest.deviceClock", clock))
            engine::setDeviceTime(static_cast<double>(*value));
}

// What the host hands over before the game starts, as system properties of its
// JVM: the writable folder (the player's profile), the resource folders in
// search order (separated by ':'), and settings of this run as JSON text laid
// over the settings file (the desktop host's --server). Unset ones keep the
// engine's defaults.
void takeHostPaths()
{
    auto& files = engine::FileUtils::getInstance();
    if (std::string writable = systemProperty("anvilcrest.writablePath"); !writable.empty())
        files.setWritablePath(writable);
    if (std::string search = systemProperty("anvilcrest.searchPath"); !search.empty()) {
        std::vector<std::string> folders;
        std::istringstream list(search);
        for (std::string folder; std::getline(list, folder, ':');)
            if (!folder.empty())
                folders.push_back(folder);
        files.setSearchPaths(std::move(folders));
    }
    // Settings that cannot be used say why themselves.
    if (std::string settings = systemProperty("anvilcrest.settings"); !settings.empty())
        GameSettings::getInstance().loadText(settings);
    takeReplaySources();
}

} // namespace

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
        takeHostPaths();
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
