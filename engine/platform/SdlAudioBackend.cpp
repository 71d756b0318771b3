/*
 * Plays music and effects through SDL_mixer, opening the device on the first preload or play. One
 * music track is held at a time, while effect chunks are cached by full path until unloaded or
 * ended. A table maps each mixer channel to the id of the effect last started on it, which is how
 * stopEffect() finds its channel. Volumes are stored even while the device is closed and applied
 * when it opens.
 */
#include "engine/platform/SdlAudioBackend.h"

#include <cmath>

#include <SDL.h>
#include <SDL_mixer.h>

#include "engine/base/Log.h"

namespace engine {

namespace {

constexpr int kChannels = 16;

int mixerVolume(float volume)
{
    // Scales 0..1 to the mixer's integer range, rounding to nearest: with a maximum of 128, 0.5
    // gives 64.
    return static_cast<int>(std::lround(volume * MIX_MAX_VOLUME));
}

} // namespace

SdlAudioBackend::~SdlAudioBackend()
{
    end();
}

bool SdlAudioBackend::open()
{
    // A failed attempt sets m_silent, so later calls return false here without trying the device
    // or logging again.
    if (m_open || m_silent)
        return m_open;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        m_silent = true;
        log("AudioEngine: no audio device (%s), sound is off", SDL_GetError());
        return false;
    }
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        m_silent = true;
        log("AudioEngine: no audio device (%s), sound is off", Mix_GetError());
        // Undoes the successful subsystem start above; end() would not do it, since m_open is
        // still false.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3); // formats the system lacks fail at load time
    // One entry for each channel the mixer granted; 0 means no effect is recorded there.
    m_channelEffect.assign(static_cast<size_t>(Mix_AllocateChannels(kChannels)), 0);
    m_open = true;
    Mix_VolumeMusic(mixerVolume(m_musicVolume));
    Mix_Volume(-1, mixerVolume(m_effectsVolume));
    return true;
}

void SdlAudioBackend::releaseMusic()
{
    if (!m_music)
        return;
    Mix_HaltMusic();
    Mix_FreeMusic(m_music);
    m_music = nullptr;
    m_musicPath.clear();
}

bool SdlAudioBackend::loadMusic(const SoundFile& file)
{
    // Asking for the track already held leaves it loaded and playing. A different path releases
    // the old track first, so even a preload stops the current music.
    if (m_music && m_musicPath == file.path)
        return true;
    releaseMusic();
    m_music = Mix_LoadMUS(file.path.c_str());
    if (!m_music) {
        log("AudioEngine: cannot load music %s (%s)", file.name.c_str(), Mix_GetError());
        return false;
    }
    m_musicPath = file.path;
    return true;
}

void SdlAudioBackend::preloadMusic(const SoundFile& file)
{
    if (open())
        loadMusic(file);
}

void SdlAudioBackend::playMusic(const SoundFile& file, bool loop)
{
    if (open() && loadMusic(file))
        Mix_PlayMusic(m_music, loop ? -1 : 0);
}

void SdlAudioBackend::stopMusic(bool releaseData)
{
    if (!m_open)
        return;
    Mix_HaltMusic();
    if (releaseData)
        releaseMusic();
}

void SdlAudioBackend::pauseMusic()
{
    if (m_open)
        Mix_PauseMusic();
}

void SdlAudioBackend::resumeMusic()
{
    if (m_open)
        Mix_ResumeMusic();
}

bool SdlAudioBackend::isMusicPlaying() const
{
    // The mixer still reports paused music as playing, hence the second test.
    return m_open && Mix_PlayingMusic() && !Mix_PausedMusic();
}

void SdlAudioBackend::setMusicVolume(float volume)
{
    m_musicVolume = volume;
    if (m_open)
        Mix_VolumeMusic(mixerVolume(volume));
}

Mix_Chunk* SdlAudioBackend::effect(const SoundFile& file)
{
    if (auto found = m_effects.find(file.path); found != m_effects.end())
        return found->second;
    // A failed load is not cached, so the next request for the file tries again.
    Mix_Chunk* chunk = Mix_LoadWAV(file.path.c_str());
    if (!chunk) {
        log("AudioEngine: cannot load effect %s (%s)", file.name.c_str(), Mix_GetError());
        return nullptr;
    }
    m_effects.emplace(file.path, chunk);
    return chunk;
}

void SdlAudioBackend::playEffect(unsigned id, const SoundFile& file, bool loop)
{
    if (!open())
        return;
    Mix_Chunk* chunk = effect(file);
    if (!chunk)
        return;
    // Channel -1 asks for any free one. When all are busy the result is negative, and the effect
    // is dropped without a log line.
    int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    if (channel >= 0 && static_cast<size_t>(channel) < m_channelEffect.size())
        m_channelEffect[static_cast<size_t>(channel)] = id;
}

void SdlAudioBackend::stopEffect(unsigned id)
{
    if (!m_open)
        return;
    // A channel is reused by later effects: halt it only while it still plays this one.
    for (size_t channel = 0; channel < m_channelEffect.size(); ++channel) {
        // If effect 3 ended on channel 0 and effect 9 took it over, the entry is 9, so stopping 3
        // leaves 9 playing.
        if (m_channelEffect[channel] != id)
            continue;
        if (Mix_Playing(static_cast<int>(channel)))
            Mix_HaltChannel(static_cast<int>(channel));
        m_channelEffect[channel] = 0;
    }
}

void SdlAudioBackend::preloadEffect(const SoundFile& file)
{
    if (open())
        effect(file);
}

void SdlAudioBackend::unloadEffect(const SoundFile& file)
{
    // The cache is filled only while the device is open and emptied by end(), so a closed device
    // returns before any mixer call.
    auto found = m_effects.find(file.path);
    if (found == m_effects.end())
        return;
    for (size_t channel = 0; channel < m_channelEffect.size(); ++channel) {
        if (Mix_GetChunk(static_cast<int>(channel)) == found->second)
            Mix_HaltChannel(static_cast<int>(channel));
    }
    Mix_FreeChunk(found->second);
    m_effects.erase(found);
}

void SdlAudioBackend::setEffectsVolume(float volume)
{
    m_effectsVolume = volume;
    if (m_open)
        Mix_Volume(-1, mixerVolume(volume));
}

void SdlAudioBackend::end()
{
    // Makes a repeated call harmless, including the one from the destructor.
    if (!m_open)
        return;
    // Playback stops before the sounds are freed, and they are freed before the mixer closes.
    Mix_HaltChannel(-1);
    releaseMusic();
    for (auto& [path, chunk] : m_effects)
        Mix_FreeChunk(chunk);
    m_effects.clear();
    m_channelEffect.clear();
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // Lets a later preload or play open the device again, with the stored volumes but an empty
    // cache.
    m_open = false;
}

} // namespace engine
