/*
 * Tracks the current application object and fetches the device language from the Java host,
 * keeping the first valid answer.
 */
#include "engine/platform/Application.h"

#include "engine/platform/jni/JniHelper.h"

namespace engine {

namespace {

Application* g_application = nullptr;

} // namespace

Application* Application::getInstance()
{
    return g_application;
}

Application::Application()
{
    g_application = this;
}

Application::~Application()
{
    // Destroying an older application leaves a newer one registered.
    if (g_application == this)
        g_application = nullptr;
}

LanguageType Application::getCurrentLanguage()
{
    // Without a VM nothing is marked as known, so a later call can still ask.
    if (m_languageKnown || !JniHelper::getJavaVM())
        return m_language;
    constexpr int kUnknown = -1;
    int code = JniHelper::callStaticIntMethod("com/quorvane/engine/EngineActivity", "getCurrentLanguage",
                                              "()I", kUnknown);
    // A failed call keeps English and is tried again next time.
    if (code != kUnknown) {
        m_language = static_cast<LanguageType>(code);
        m_languageKnown = true;
    }
    return m_language;
}

int Application::run()
{
    return applicationDidFinishLaunching() ? 0 : 1;
}

} // namespace engine
