#pragma once

namespace engine {

// Language codes the host reports; the game shows Korean texts for Korean.
enum class LanguageType
{
    English = 0,
    Chinese = 1,
    French = 2,
    Italian = 3,
    German = 4,
    Spanish = 5,
    Dutch = 6,
    Russian = 7,
    Korean = 8,
    Japanese = 9,
};

enum class Platform
{
    Linux,
    Android
};

// The application object the game specialises. The engine calls the first
// three on the engine thread; the host sets the device language.
class Application
{
public:
    static Application* getInstance() { return s_instance; }

    Application();
    virtual ~Application();

    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;

    virtual void setAnimationInterval(double seconds) { m_animationInterval = seconds; }
    virtual LanguageType getCurrentLanguage() { return s_language; }
    virtual Platform getTargetPlatform() { return Platform::Linux; }

    // Finishes launching; returns what applicationDidFinishLaunching returned.
    bool run() { return applicationDidFinishLaunching(); }
    double getAnimationInterval() const { return m_animationInterval; }

    // Set by the host: a language code ("ko", "en", "ko_KR" …) or the code itself.
    static void setLanguage(LanguageType language) { s_language = language; }
    static LanguageType languageFromCode(const char* code);

private:
    static inline Application* s_instance = nullptr;
    static inline LanguageType s_language = LanguageType::English;
    double m_animationInterval = 1.0 / 60;
};

} // namespace engine
