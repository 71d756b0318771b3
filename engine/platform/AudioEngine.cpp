/*
 * Turns file names into SoundFile records and forwards music and effect calls to a replaceable
 * backend. Calls that name a file go through resolve() first and stop there when it fails; the
 * others go straight to backend(), which creates the SDL backend on first need. The clamped
 * volumes are stored here, so a backend installed later starts with them.
 */
#include "engine/platform/AudioEngine.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/SdlAudioBackend.h"

namespace engine {

AudioEngine* AudioEngine::getInstance()
{
    static AudioEngine instance;
    return &instance;
}

void AudioEngine::setBackend(std::unique_ptr<AudioBackend> backend)
{
    if (m_backend)
        m_backend->end();
    m_backend = std::move(backend);
    if (m_backend) {
        m_backend->setMusicVolume(m_musicVolume);
        m_backend->setEffectsVolume(m_effectsVolume);
    }
}

AudioBackend* AudioEngine::getBackend()
{
    return &backend();
}

AudioBackend& AudioEngine::backend()
{
    // Going through setBackend() hands the new backend any volumes that were set earlier.
    if (!m_backend)
        setBackend(std::make_unique<SdlAudioBackend>());
    return *m_backend;
}

bool AudioEngine::resolve(const std::string& file, SoundFile& out) const
{
    out.name = file;
    out.path = FileUtils::getInstance().fullPathForFilename(file);
    if (out.path.empty()) {
        log("AudioEngine: sound %s not found", file.c_str());
        return false;
    }
    return true;
}

void AudioEngine::preloadBackgroundMusic(const std::string& file)
{
    SoundFile sound;
    if (resolve(file, sound))
        backend().preloadMusic(sound);
}

void AudioEngine::playBackgroundMusic(const std::string& file, bool loop)
{
    SoundFile sound;
    if (resolve(file, sound))
        backend().playMusic(sound, loop);
}

void AudioEngine::stopBackgroundMusic(bool releaseData)
{
    backend().stopMusic(releaseData);
}

void AudioEngine::pauseBackgroundMusic()
{
    backend().pauseMusic();
}

void AudioEngine::resumeBackgroundMusic()
{
    backend().resumeMusic();
}

bool AudioEngine::isBackgroundMusicPlaying()
{
    return backend().isMusicPlaying();
}

void AudioEngine::setBackgroundMusicVolume(float volume)
{
    // A request for 1.5 is stored and forwarded as 1.0, so the getter reports the clamped value.
    m_musicVolume = std::clamp(volume, 0.0f, 1.0f);
    backend().setMusicVolume(m_musicVolume);
}

unsigned AudioEngine::playEffect(const std::string& file, bool loop)
{
    SoundFile sound;
    if (!resolve(file, sound))
        return 0;
    // Incrementing first makes the first id 1 and leaves 0 for a missing file. The id is returned
    // even if the backend then fails to play the sound.
    unsigned id = ++m_lastEffectId;
    backend().playEffect(id, sound, loop);
    return id;
}

void AudioEngine::stopEffect(unsigned id)
{
    if (id != 0)
        backend().stopEffect(id);
}

void AudioEngine::preloadEffect(const std::string& file)
{
    SoundFile sound;
    if (resolve(file, sound))
        backend().preloadEffect(sound);
}

void AudioEngine::unloadEffect(const std::string& file)
{
    SoundFile sound;
    if (resolve(file, sound))
        backend().unloadEffect(sound);
}

void AudioEngine::setEffectsVolume(float volume)
{
    m_effectsVolume = std::clamp(volume, 0.0f, 1.0f);
    backend().setEffectsVolume(m_effectsVolume);
}

void AudioEngine::end()
{
    // Tests the pointer instead of calling backend(), so shutting down does not create one. The
    // ended backend stays installed and receives later calls.
    if (m_backend)
        m_backend->end();
}

} // namespace engine
