#pragma once

#include <string>

namespace engine {

// A sound as the game names it ("Sound/bgm_title.mp3") and where FileUtils
// found it.
struct SoundFile
{
    std::string name;
    std::string path;
};

// What actually makes the sound. The audio engine resolves files, hands out
// effect ids and keeps the volumes; a backend plays. Tests swap in a backend
// that records the calls (RecordingAudioBackend).
class AudioBackend
{
public:
    virtual ~AudioBackend() = default;

    // Loads the music so that playing it later starts at once.
    virtual void preloadMusic(const SoundFile& file) = 0;
    virtual void playMusic(const SoundFile& file, bool loop) = 0;
    virtual void stopMusic(bool releaseData) = 0;
    virtual void pauseMusic() = 0;
    virtual void resumeMusic() = 0;
    virtual bool isMusicPlaying() const = 0;
    virtual void setMusicVolume(float volume) = 0; // 0..1

    // `id` is chosen by the audio engine and names this playing for stopEffect.
    virtual void playEffect(unsigned id, const SoundFile& file, bool loop) = 0;
    virtual void stopEffect(unsigned id) = 0;
    virtual void preloadEffect(const SoundFile& file) = 0;
    virtual void unloadEffect(const SoundFile& file) = 0;
    virtual void setEffectsVolume(float volume) = 0; // 0..1

    // Stops everything and releases all loaded sounds.
    virtual void end() = 0;
};

} // namespace engine
