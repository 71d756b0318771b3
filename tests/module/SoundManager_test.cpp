/*
 * Checks which calls the sound manager makes to the audio engine and to the host's vibrator, and
 * how it reads and writes its settings file. A recording backend takes the place of real playback:
 * a test acts on the manager, then compares the recorded lines with the expected ones. The manager
 * is one shared object that outlives a test, so the fixture first brings it back to all settings
 * on and no music remembered. Taking the recorded audio lines also empties the list, so each
 * expectation covers just what happened since the one before.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "ModuleTest.h"
#include "SoundManager.h"

#include "engine/platform/AudioEngine.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/RecordingAudioBackend.h"

namespace {

using Lines = std::vector<std::string>;

constexpr const char* kTitle = "Sound/main_title.mp3";
constexpr const char* kClick = "Sound/Effects/button_click.wav";

class SoundManagerTest : public ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // The sounds exist as (empty) resources; the recording backend plays nothing.
        const auto resources = writable() / "resources";
        for (const char* file :
             {kTitle, kClick, "Sound/Effects/enforce.wav", "Sound/Effects/sword.wav", "Sound/Effects/win.wav",
              "Sound/Effects/lose.wav", "Sound/Effects/success.wav", "Sound/Effects/failure.wav",
              "Sound/Effects/roulette.wav"}) {
            // An output stream does not create directories, so they have to exist before the file
            // is opened. One zero byte is then enough for the file to be there.
            std::filesystem::create_directories((resources / file).parent_path());
            std::ofstream(resources / file).put('\0');
        }
        engine::FileUtils::getInstance().setSearchPaths({resources.string()});

        auto backend = std::make_unique<engine::RecordingAudioBackend>();
        // The plain pointer has to be taken before the move, which leaves backend null.
        m_audio = backend.get();
        engine::AudioEngine::getInstance()->setBackend(std::move(backend));

        // Back to the first-use state: all on, no music remembered.
        sound().ReadDocument(document(R"({"Sound":{}})"));
        // A null name makes the manager forget its music. Otherwise switching music on would
        // restart a title that an earlier test had asked for.
        sound().PlayBackgroundMusic(nullptr, false);
        // The reset may itself have caused calls; they are dropped so that a test starts with
        // empty lists.
        m_audio->clear();
        testhost::takeCalls();
    }

    static SoundManager& sound() { return *SoundManager::sharedManager(); }

    static rapidjson::Document document(const char* json)
    {
        rapidjson::Document doc;
        doc.Parse(json);
        return doc;
    }

    // Returns the lines recorded since the last call and empties the list. The copy has to be made
    // before the clear.
    Lines audioCalls()
    {
        Lines calls = m_audio->calls();
        m_audio->clear();
        return calls;
    }

    // Switching music on or off can start or stop it, so the calls caused by the setup are thrown
    // away.
    void setSettings(bool music, bool effects, bool vibration)
    {
        sound().SetBackgroundMusicOn(music);
        sound().SetSoundEffectsOn(effects);
        sound().SetVibration(vibration);
        audioCalls();
    }

    // Owned by the audio engine; valid until another backend is set.
    engine::RecordingAudioBackend* m_audio = nullptr;
};

// Three inputs and two outcomes: plays follows effectsOn alone, while vibrates needs both
// vibrationOn and the caller's vibrate.
struct VibCase
{
    bool effectsOn, vibrationOn, vibrate;
    bool plays, vibrates;
};

// In the first row effects are off but vibration is on and asked for, so no audio line is expected
// and yet both vibration lines are. Neither setting may block the other.
TEST_F(SoundManagerTest, EffectAndVibrationFollowTheirOwnSettings)
{
    const VibCase table[] = {
        {false, true, true, false, true}, {true, false, true, true, false},   {true, true, true, true, true},
        {true, true, false, true, false}, {false, false, true, false, false},
    };
    for (const VibCase& c : table) {
        SCOPED_TRACE(::testing::Message() << c.effectsOn << c.vibrationOn << c.vibrate);
        setSettings(true, c.effectsOn, c.vibrationOn);
        sound().PlayEffectVib(kClick, false, c.vibrate, 50);
        sound().PlayEffectVibPattern(kClick, false, c.vibrate, "0,100,50");
        const Lines played = audioCalls();
        EXPECT_EQ(played.size(), c.plays ? 4u : 0u); // volume + effect, twice
        if (c.plays) {
            EXPECT_EQ(played[0], "setEffectsVolume 0.70");
        }
        const Lines vibrations = c.vibrates ? Lines{"Vibrate|50", "VibratePattern|0,100,50"} : Lines{};
        EXPECT_EQ(testhost::takeCalls(), vibrations);
    }
}

TEST_F(SoundManagerTest, PlayEffectReturnsTheEngineIdOrZero)
{
    const unsigned id = sound().PlayEffect(kClick, true);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(audioCalls(),
              (Lines{"setEffectsVolume 0.70", "playEffect #" + std::to_string(id) + " " + kClick + " loop"}));
    // With effects off the id is 0 and the engine is not touched, not even for the volume.
    sound().SetSoundEffectsOn(false);
    EXPECT_EQ(sound().PlayEffect(kClick, false), 0u);
    EXPECT_EQ(audioCalls(), Lines{});
}

TEST_F(SoundManagerTest, SwitchingMusicOffStopsItAndOnRestartsIt)
{
    sound().PlayBackgroundMusic(kTitle, true);
    EXPECT_EQ(audioCalls(), (Lines{"setMusicVolume 0.30", "playMusic Sound/main_title.mp3 loop"}));
    EXPECT_TRUE(logged("PlayBackgroundMusic(Sound/main_title.mp3)"));

    sound().SetBackgroundMusicOn(false);
    EXPECT_EQ(audioCalls(), Lines{"stopMusic"});
    EXPECT_TRUE(logged("StopBackgroundMusic()"));

    // The restart uses the remembered name and loop flag, with no new request to play.
    sound().SetBackgroundMusicOn(true);
    EXPECT_EQ(audioCalls(), (Lines{"setMusicVolume 0.30", "playMusic Sound/main_title.mp3 loop"}));
}

TEST_F(SoundManagerTest, MusicAskedForWhileOffStartsWhenSwitchedOn)
{
    sound().SetBackgroundMusicOn(false);
    audioCalls();
    // The request is remembered without being played or logged. Its loop flag is kept too, which
    // is why the later start says "once".
    sound().PlayBackgroundMusic(kTitle, false);
    EXPECT_EQ(audioCalls(), Lines{});
    EXPECT_FALSE(logged("PlayBackgroundMusic(Sound/main_title.mp3)"));

    sound().SetBackgroundMusicOn(true);
    EXPECT_EQ(audioCalls(), (Lines{"setMusicVolume 0.30", "playMusic Sound/main_title.mp3 once"}));
}

TEST_F(SoundManagerTest, PauseAlwaysPausesAndResumeRespectsTheSetting)
{
    sound().PauseBackgroundMusic();
    sound().ResumeBackgroundMusic();
    EXPECT_EQ(audioCalls(), (Lines{"pauseMusic", "resumeMusic"}));
    EXPECT_EQ(logLines(), (Lines{"PauseBackgroundMusic()", "ResumeBackgroundMusic()"}));

    // With music off a pause still reaches the engine, but a resume is only logged, so
    // switched-off music cannot come back this way.
    setSettings(false, true, true);
    sound().PauseBackgroundMusic();
    sound().ResumeBackgroundMusic();
    EXPECT_EQ(audioCalls(), Lines{"pauseMusic"});
    EXPECT_TRUE(logged("ResumeBackgroundMusic() - Music Off"));
}

TEST_F(SoundManagerTest, PreloadTakesTheTitleMusicAndTheWholeEffectSetInOrder)
{
    // The expected lines are the same nine files that SetUp creates, music first and then the
    // eight effects.
    sound().PreloadStageSelectSound();
    EXPECT_EQ(audioCalls(),
              (Lines{"preloadMusic Sound/main_title.mp3", "preloadEffect Sound/Effects/button_click.wav",
                     "preloadEffect Sound/Effects/enforce.wav", "preloadEffect Sound/Effects/sword.wav",
                     "preloadEffect Sound/Effects/win.wav", "preloadEffect Sound/Effects/lose.wav",
                     "preloadEffect Sound/Effects/success.wav", "preloadEffect Sound/Effects/failure.wav",
                     "preloadEffect Sound/Effects/roulette.wav"}));
}

struct SettingsFileCase
{
    const char* name;
    // An empty string is a different case: the file exists but has no content.
    const char* content; // nullptr: no file
    bool music, effects, vibration;
};

class SoundSettingsFileTest : public SoundManagerTest, public ::testing::WithParamInterface<SettingsFileCase>
{
};

// Runs once for each file case and checks all three settings, since a file may change some and
// leave others.
TEST_P(SoundSettingsFileTest, LoadAppliesTheFile)
{
    // Start from all off, so that "unchanged" and "turned on" differ.
    setSettings(false, false, false);
    if (GetParam().content)
        writeWritable("setting.dat", GetParam().content);
    sound().Load();
    EXPECT_EQ(sound().IsBackgroundMusicOn(), GetParam().music);
    EXPECT_EQ(sound().IsSoundEffectsOn(), GetParam().effects);
    EXPECT_EQ(sound().IsVibrationOn(), GetParam().vibration);
    EXPECT_EQ(audioCalls(), Lines{}); // loading plays and stops nothing
}

// Inside a "Sound" object a missing key or a value that is not a boolean means on, so 0 and "no"
// turn music and effects on and only a real false turns vibration off. Without a readable "Sound"
// object nothing is applied, and the all-off start remains.
INSTANTIATE_TEST_SUITE_P(
    Files, SoundSettingsFileTest,
    ::testing::Values(SettingsFileCase{"OnlyMusicOff", R"({"Sound":{"bgm":false}})", false, true, true},
                      SettingsFileCase{"WrongTypesTurnOn",
                                       R"({"Sound":{"bgm":0,"effect":"no","vibrate":false}})", true, true,
                                       false},
                      SettingsFileCase{"Missing", nullptr, false, false, false},
                      SettingsFileCase{"Broken", R"({"Sound":{"bgm":tr)", false, false, false},
                      SettingsFileCase{"NoSoundObject", R"({"Sound":true})", false, false, false},
                      SettingsFileCase{"Empty", "", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundManagerTest, SaveWritesTheCompactSettingsDocument)
{
    // The second save has the opposite values, so each setting is seen both ways and the new file
    // must fully replace the old one.
    setSettings(true, false, true);
    sound().Save();
    EXPECT_EQ(readWritable("setting.dat"), R"({"Sound":{"bgm":true,"effect":false,"vibrate":true}})");
    setSettings(false, true, false);
    sound().Save();
    EXPECT_EQ(readWritable("setting.dat"), R"({"Sound":{"bgm":false,"effect":true,"vibrate":false}})");
    // No temporary file may be left beside the settings.
    EXPECT_FALSE(std::filesystem::exists(writable() / "setting.dat.tmp"));
}

} // namespace
