#pragma once

namespace engine {

// Device language codes as the host reports them; the game tells Korean
// (8) from everything else.
enum class LanguageType : int
{
    English = 0,
    Korean = 8
};

enum class Platform
{
    Linux,
    Android
};

// The game's application object derives from this. The module's init entry
// creates it and calls `run`; the pause and resume entries call the two
// transition handlers on the engine thread.
class Application
{
public:
    // The application created last, or null before there is one.
    static Application* getInstance();

    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;

    // The frame interval the game asks for; the host paces the frames.
    virtual void setAnimationInterval(double seconds) { m_animationInterval = seconds; }
    double getAnimationInterval() const { return m_animationInterval; }

    // Asked of the host once (EngineActivity.getCurrentLanguage); English
    // when there is no Java VM or the host cannot answer.
    virtual LanguageType getCurrentLanguage();
    virtual Platform getTargetPlatform() { return Platform::Linux; }

    // Finishes launching; 0 when the game says it launched.
    int run();

private:
    double m_animationInterval = 1.0 / 60;
    bool m_languageKnown = false;
    LanguageType m_language = LanguageType::English;
};

} // namespace engine
