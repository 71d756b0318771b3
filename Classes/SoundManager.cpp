#include "SoundManager.h"

#include <memory>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "File.h"
#include "Native.h"

#include "engine/base/Log.h"
#include "engine/platform/AudioEngine.h"

namespace {

constexpr const char* kSettingsFile = "setting.dat";
constexpr float kMusicVolume = 0.3f;
constexpr float kEffectsVolume = 0.7f;
constexpr const char* kEffectSet[] = {
    "Sound/Effects/button_click.wav", "Sound/Effects/enforce.wav",  "Sound/Effects/sword.wav",
    "Sound/Effects/win.wav",          "Sound/Effects/lose.wav",     "Sound/Effects/success.wav",
    "Sound/Effects/failure.wav",      "Sound/Effects/roulette.wav",
};

engine::AudioEngine& audio()
{
    return *engine::AudioEngine::getInstance();
}

bool boolOrTrue(const rapidjson::Value& object, const char* key)
{
    auto it = object.FindMember(key);
    return it == object.MemberEnd() || !it->value.IsBool() || it->value.GetBool();
}

} // namespace

SoundManager* SoundManager::sharedManager()
{
    static SoundManager* instance = new SoundManager;
    return instance;
}

void SoundManager::Load()
{
    unsigned long size = 0;
    auto buffer = File::ReadWritableFile(kSettingsFile, &size);
    if (!buffer)
        return;
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(reinterpret_cast<const char*>(buffer.get()), size);
    if (!doc.HasParseError())
        ReadDocument(doc);
}

void SoundManager::Save()
{
    rapidjson::Document doc(rapidjson::kObjectType);
    WriteDocument(doc);
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    doc.Accept(writer);
    File::ReplaceWritableFile(kSettingsFile, std::string(text.GetString(), text.GetSize()));
}

bool SoundManager::ReadDocument(const rapidjson::Document& doc)
{
    if (!doc.IsObject())
        return false;
    auto it = doc.FindMember("Sound");
    if (it == doc.MemberEnd() || !it->value.IsObject())
        return false;
    m_bMusicOn = boolOrTrue(it->value, "bgm");
    m_bEffectsOn = boolOrTrue(it->value, "effect");
    m_bVibrationOn = boolOrTrue(it->value, "vibrate");
    return true;
}

void SoundManager::WriteDocument(rapidjson::Document& doc) const
{
    auto& allocator = doc.GetAllocator();
    if (!doc.IsObject())
        doc.SetObject();
    rapidjson::Value sound(rapidjson::kObjectType);
    sound.AddMember("bgm", m_bMusicOn, allocator);
    sound.AddMember("effect", m_bEffectsOn, allocator);
    sound.AddMember("vibrate", m_bVibrationOn, allocator);
    doc.RemoveMember("Sound");
    doc.AddMember("Sound", sound, allocator);
}

void SoundManager::SetBackgroundMusicOn(bool on)
{
    m_bMusicOn = on;
    if (!on)
        StopBackgroundMusic(false);
    else if (!m_strCurrentMusic.empty())
        PlayBackgroundMusic(m_strCurrentMusic.c_str(), m_bCurrentLoop);
}

void SoundManager::SetSoundEffectsOn(bool on)
{
    m_bEffectsOn = on;
}

void SoundManager::SetVibration(bool on)
{
    m_bVibrationOn = on;
}

void SoundManager::PlayBackgroundMusic(const char* file, bool loop)
{
    // Copied first: `file` may be m_strCurrentMusic itself.
    std::string music = file ? file : "";
    m_strCurrentMusic = music;
    m_bCurrentLoop = loop;
    if (!m_bMusicOn || music.empty())
        return;
    engine::log("PlayBackgroundMusic(%s)", music.c_str());
    audio().setBackgroundMusicVolume(kMusicVolume);
    audio().playBackgroundMusic(music, loop);
}

void SoundManager::StopBackgroundMusic(bool releaseData)
{
    engine::log("StopBackgroundMusic()");
    audio().stopBackgroundMusic(releaseData);
}

void SoundManager::PauseBackgroundMusic()
{
    engine::log("PauseBackgroundMusic()");
    audio().pauseBackgroundMusic();
}

void SoundManager::ResumeBackgroundMusic()
{
    if (!m_bMusicOn) {
        engine::log("ResumeBackgroundMusic() - Music Off");
        return;
    }
    engine::log("ResumeBackgroundMusic()");
    audio().resumeBackgroundMusic();
}

unsigned SoundManager::PlayEffect(const char* file, bool loop)
{
    if (!m_bEffectsOn || !file)
        return 0;
    audio().setEffectsVolume(kEffectsVolume);
    return audio().playEffect(file, loop);
}

void SoundManager::PlayEffectVib(const char* file, bool loop, bool vibrate, int milliseconds)
{
    if (vibrate && m_bVibrationOn)
        Native::Vibrate(milliseconds);
    PlayEffect(file, loop);
}

void SoundManager::PlayEffectVibPattern(const char* file, bool loop, bool vibrate, const char* pattern)
{
    if (vibrate && m_bVibrationOn)
        Native::VibratePattern(pattern);
    PlayEffect(file, loop);
}

void SoundManager::PreloadStageSelectSound()
{
    audio().preloadBackgroundMusic("Sound/main_title.mp3");
    for (const char* effect : kEffectSet)
        audio().preloadEffect(effect);
}
