#pragma once

#include <string>

#include <rapidjson/document.h>

// Music, effects and vibration, played according to the player's three sound
// settings, which live in setting.dat in the writable folder. Engine thread.
class SoundManager
{
public:
    static SoundManager* sharedManager();
    virtual ~SoundManager() = default;

    // Applies setting.dat; a missing or broken file changes nothing.
    void Load();
    // Writes setting.dat from the three settings.
    void Save();
    // False (nothing changes) unless `doc` has an object "Sound"; a key that
    // is missing or not a boolean turns its setting on.
    bool ReadDocument(const rapidjson::Document& doc);
    void WriteDocument(rapidjson::Document& doc) const;

    void SetBackgroundMusicOn(bool on);
    void SetSoundEffectsOn(bool on);
    void SetVibration(bool on);
    bool IsBackgroundMusicOn() const { return m_bMusicOn; }
    bool IsSoundEffectsOn() const { return m_bEffectsOn; }
    bool IsVibrationOn() const { return m_bVibrationOn; }

    // Remembers the file (null: none) and loop flag even while music is off,
    // so that switching music on starts it.
    void PlayBackgroundMusic(const char* file, bool loop);
    void StopBackgroundMusic(bool releaseData);
    void PauseBackgroundMusic();
    void ResumeBackgroundMusic();

    // The engine's sound id, or 0 when effects are off.
    unsigned PlayEffect(const char* file, bool loop);
    void PlayEffectVib(const char* file, bool loop, bool vibrate, int milliseconds);
    // `pattern`: comma-separated milliseconds, alternately pause and vibration.
    void PlayEffectVibPattern(const char* file, bool loop, bool vibrate, const char* pattern);
    void PreloadStageSelectSound();

private:
    SoundManager() = default;

    bool m_bMusicOn = true;
    bool m_bEffectsOn = true;
    bool m_bVibrationOn = true;
    std::string m_strCurrentMusic;
    bool m_bCurrentLoop = false;
};
