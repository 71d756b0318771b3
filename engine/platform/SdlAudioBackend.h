#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/platform/AudioBackend.h"

struct Mix_Chunk;
struct _Mix_Music;

namespace engine {

// Plays through SDL2_mixer. The device is opened on first use; when SDL finds
// no audio device (SDL_AUDIODRIVER chooses the driver) the backend writes one
// log line and stays silent from then on.
class SdlAudioBackend : public AudioBackend
{
public:
    SdlAudioBackend() = default;
    ~SdlAudioBackend() override;
    SdlAudioBackend(const SdlAudioBackend&) = delete;
    SdlAudioBackend& operator=(const SdlAudioBackend&) = delete;

    void playMusic(const SoundFile& file, bool loop) override;
    void stopMusic(bool releaseData) override;
    void pauseMusic() override;
    void resumeMusic() override;
    bool isMusicPlaying() const override;
    void setMusicVolume(float volume) override;

    void playEffect(unsigned id, const SoundFile& file, bool loop) override;
    void stopEffect(unsigned id) override;
    void preloadEffect(const SoundFile& file) override;
    void preloadMusic(const SoundFile& file) override;
    void unloadEffect(const SoundFile& file) override;
    void setEffectsVolume(float volume) override;

    void end() override;

private:
    // True when the device is open; opens it when needed.
    bool open();
    Mix_Chunk* effect(const SoundFile& file);
    void releaseMusic();
    bool loadMusic(const SoundFile& file);

    bool m_open = false;
    bool m_silent = false;
    _Mix_Music* m_music = nullptr;
    std::string m_musicPath;
    std::unordered_map<std::string, Mix_Chunk*> m_effects; // by path
    std::vector<unsigned> m_channelEffect;                 // effect id per mixer channel, 0 when none
    float m_musicVolume = 1.0f;
    float m_effectsVolume = 1.0f;
};

} // namespace engine
