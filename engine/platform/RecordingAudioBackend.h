/*
 * Appends a text line to a list for each call that acts on sound, and tracks two flags so that
 * isMusicPlaying() can answer without a device. The query itself leaves no line. The loaded flag
 * outlives a pause or a plain stop, and decides whether a resume counts as playing.
 */
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/platform/AudioBackend.h"

namespace engine {

// A backend for tests: plays nothing and writes down every call as one line,
// e.g. "playMusic Sound/bgm.mp3 loop", "setEffectsVolume 0.50",
// "playEffect #3 Sound/hit.wav", "stopEffect #3", "end". Files appear by the
// name the game gave. Install it with
//   auto backend = std::make_unique<RecordingAudioBackend>();
//   auto* calls = backend.get();
//   AudioEngine::getInstance()->setBackend(std::move(backend));
class RecordingAudioBackend : public AudioBackend
{
public:
    const std::vector<std::string>& calls() const { return m_calls; }
    // Empties the list but keeps the music flags. It is useful right after installation, because
    // AudioEngine::setBackend() at once sends both volumes, which are recorded here.
    void clear() { m_calls.clear(); }

    void preloadMusic(const SoundFile& file) override
    {
        record("preloadMusic " + file.name);
        m_musicLoaded = true;
    }
    void playMusic(const SoundFile& file, bool loop) override
    {
        record("playMusic " + file.name + (loop ? " loop" : " once"));
        m_musicPlaying = true;
        m_musicLoaded = true;
    }
    void stopMusic(bool releaseData) override
    {
        record(releaseData ? "stopMusic release" : "stopMusic");
        m_musicPlaying = false;
        // Releasing unloads the music; a plain stop keeps the flag as it was, so stopping without
        // a track does not mark one as loaded.
        m_musicLoaded = m_musicLoaded && !releaseData;
    }
    void pauseMusic() override
    {
        record("pauseMusic");
        m_musicPlaying = false;
    }
    void resumeMusic() override
    {
        record("resumeMusic");
        // Resuming with nothing loaded stays silent, but after a preload or a plain stop it counts
        // as playing.
        m_musicPlaying = m_musicLoaded;
    }
    bool isMusicPlaying() const override { return m_musicPlaying; }
    void setMusicVolume(float volume) override { record("setMusicVolume " + decimal(volume)); }

    void playEffect(unsigned id, const SoundFile& file, bool loop) override
    {
        record("playEffect #" + std::to_string(id) + " " + file.name + (loop ? " loop" : ""));
    }
    void stopEffect(unsigned id) override { record("stopEffect #" + std::to_string(id)); }
    void preloadEffect(const SoundFile& file) override { record("preloadEffect " + file.name); }
    void unloadEffect(const SoundFile& file) override { record("unloadEffect " + file.name); }
    void setEffectsVolume(float volume) override { record("setEffectsVolume " + decimal(volume)); }

    void end() override
    {
        record("end");
        m_musicPlaying = false;
        m_musicLoaded = false;
    }

private:
    void record(std::string call) { m_calls.push_back(std::move(call)); }
    static std::string decimal(float value)
    {
        // Two fixed decimals keep the lines comparable as text: 0.5 gives "0.50" and 1 gives
        // "1.00".
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
        return text;
    }

    std::vector<std::string> m_calls;
    bool m_musicPlaying = false;
    bool m_musicLoaded = false;
};

} // namespace engine
