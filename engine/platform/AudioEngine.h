#pragma once

#include <memory>
#include <string>

#include "engine/platform/AudioBackend.h"

namespace engine {

// Background music and sound effects. Files are resolved through FileUtils;
// a file that cannot be found is not played and writes one log line.
// The default backend is SDL2_mixer, which falls silent (with one log line)
// when there is no audio device. Engine thread only.
class AudioEngine
{
public:
    static AudioEngine* getInstance();

    // Replaces the backend (the old one is ended first); the volumes carry over.
    void setBackend(std::unique_ptr<AudioBackend> backend);
    AudioBackend* getBackend();

    void preloadBackgroundMusic(const std::string& file);
    void playBackgroundMusic(const std::string& file, bool loop = false);
    void stopBackgroundMusic(bool releaseData = false);
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    bool isBackgroundMusicPlaying();
    float getBackgroundMusicVolume() const { return m_musicVolume; }
    void setBackgroundMusicVolume(float volume); // clamped to 0..1

    // Returns the id of this playing, or 0 when the file cannot be found.
    unsigned playEffect(const std::string& file, bool loop = false);
    void stopEffect(unsigned id);
    void preloadEffect(const std::string& file);
    void unloadEffect(const std::string& file);
    float getEffectsVolume() const { return m_effectsVolume; }
    void setEffectsVolume(float volume); // clamped to 0..1

    // Stops everything and releases all loaded music and effects.
    void end();

private:
    AudioEngine() = default;

    AudioBackend& backend();
    // False, with one log line, when the file is not among the resources.
    bool resolve(const std::string& file, SoundFile& out) const;

    std::unique_ptr<AudioBackend> m_backend;
    float m_musicVolume = 1.0f;
    float m_effectsVolume = 1.0f;
    unsigned m_lastEffectId = 0;
};

} // namespace engine
