/*
 * Checks the audio engine against three kinds of output: a recording backend that lists the calls
 * it gets, SDL without a usable device, and SDL's dummy driver. The fixture writes small wave
 * files into a temporary folder and makes it the search path, so sounds are found by their
 * relative names. The engine is a singleton, so a backend is installed at the start of each test
 * and taken out again in TearDown. A shared scene of calls lets the backends be compared on the
 * same input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/platform/AudioEngine.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/RecordingAudioBackend.h"
#include "engine/platform/SdlAudioBackend.h"

namespace {

using engine::AudioEngine;

namespace fs = std::filesystem;

// Half a second of a 440 Hz tone as 16-bit mono PCM.
void writeWave(const fs::path& path)
{
    constexpr uint32_t kRate = 22050;
    // Half a second at 22050 Hz is 11025 samples, or 22050 bytes of data.
    std::vector<int16_t> samples(kRate / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * static_cast<double>(i) / kRate));
    const uint32_t dataSize = static_cast<uint32_t>(samples.size() * sizeof(int16_t));
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    // Numbers are written in the machine's own byte order, which matches the little-endian wave
    // format on a little-endian host.
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The size field counts what follows it: 4 bytes for WAVE, 24 for the format chunk, 8 for the
    // data header and then the samples, here 36 + 22050 = 22086.
    put32(36 + dataSize);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(kRate);
    // Bytes per second, followed by bytes per sample frame and bits per sample: one channel of 16
    // bits gives 2 bytes a frame.
    put32(kRate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(dataSize);
    out.write(reinterpret_cast<const char*>(samples.data()), dataSize);
}

class AudioEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        m_folder = fs::temp_directory_path() / ("anvilcrest-audio-" + std::to_string(::getpid()));
        writeWave(m_folder / "Sound/bgm_title.wav");
        writeWave(m_folder / "Sound/hammer.wav");
        engine::FileUtils::getInstance().setSearchPaths({m_folder.string()});
        // The sink captures this fixture, so TearDown has to remove it before the object goes
        // away.
        engine::setLogSink([this](const std::string& line) { logLines.push_back(line); });
    }

    void TearDown() override
    {
        engine::setLogSink({});
        // Drops the backend while the sound files still exist, and keeps it from reaching the next
        // test through the singleton.
        AudioEngine::getInstance()->setBackend(nullptr);
        ::unsetenv("SDL_AUDIODRIVER");
        fs::remove_all(m_folder);
    }

    // Drives every kind of call once, as a screen would.
    static std::vector<unsigned> playScene()
    {
        auto* audio = AudioEngine::getInstance();
        audio->setBackgroundMusicVolume(0.5f);
        audio->playBackgroundMusic("Sound/bgm_title.wav", true);
        audio->preloadEffect("Sound/hammer.wav");
        unsigned first = audio->playEffect("Sound/hammer.wav");
        // The looping effect would not end by itself, so it is stopped by its id; the first one is
        // left to play out.
        unsigned second = audio->playEffect("Sound/hammer.wav", true);
        audio->stopEffect(second);
        return {first, second};
    }

    std::vector<std::string> logLines;

private:
    fs::path m_folder;
};

TEST_F(AudioEngineTest, RecordingBackendSeesEveryCallByTheGamesFileNames)
{
    auto backend = std::make_unique<engine::RecordingAudioBackend>();
    // The raw pointer is taken before the move, because the engine owns the backend from then on.
    // It stays usable here as long as no other backend is installed.
    auto* recording = backend.get();
    auto* audio = AudioEngine::getInstance();
    audio->setBackend(std::move(backend));
    recording->clear(); // the volumes handed over on installation

    std::vector<unsigned> ids = playScene();
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    audio->pauseBackgroundMusic();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    audio->resumeBackgroundMusic();
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    audio->setEffectsVolume(1.7f); // clamped
    audio->stopBackgroundMusic(true);
    audio->unloadEffect("Sound/hammer.wav");
    audio->end();

    ASSERT_EQ(ids.size(), 2u);
    // 0 is what a failed playEffect returns, so a real id must differ from it, and two plays of
    // one file must get separate ids.
    EXPECT_NE(ids[0], 0u);
    EXPECT_NE(ids[0], ids[1]);
    const std::string second = "#" + std::to_string(ids[1]);
    // Names appear as the game passed them, not as resolved paths. The isBackgroundMusicPlaying
    // queries leave no entry, and the volume of 1.7 arrives as 1.00.
    EXPECT_EQ(recording->calls(), (std::vector<std::string>{
                                      "setMusicVolume 0.50",
                                      "playMusic Sound/bgm_title.wav loop",
                                      "preloadEffect Sound/hammer.wav",
                                      "playEffect #" + std::to_string(ids[0]) + " Sound/hammer.wav",
                                      "playEffect " + second + " Sound/hammer.wav loop",
                                      "stopEffect " + second,
                                      "pauseMusic",
                                      "resumeMusic",
                                      "setEffectsVolume 1.00",
                                      "stopMusic release",
                                      "unloadEffect Sound/hammer.wav",
                                      "end",
                                  }));
    EXPECT_FLOAT_EQ(audio->getEffectsVolume(), 1.0f);
    EXPECT_TRUE(logLines.empty());
}

TEST_F(AudioEngineTest, MissingFileIsNotPlayedAndLogsOnce)
{
    auto backend = std::make_unique<engine::RecordingAudioBackend>();
    auto* recording = backend.get();
    AudioEngine::getInstance()->setBackend(std::move(backend));
    recording->clear();

    // The file is looked up before the backend is involved, so the result is 0 and the recording
    // stays empty.
    EXPECT_EQ(AudioEngine::getInstance()->playEffect("Sound/missing.wav"), 0u);
    EXPECT_TRUE(recording->calls().empty());
    EXPECT_EQ(logLines, std::vector<std::string>{"AudioEngine: sound Sound/missing.wav not found"});
}

TEST_F(AudioEngineTest, WithoutAnAudioDeviceItFallsSilentWithOneLogLine)
{
    ::setenv("SDL_AUDIODRIVER", "no_such_device", 1);
    // The driver name is already in the environment at this point, because SDL reads it when its
    // audio starts.
    AudioEngine::getInstance()->setBackend(std::make_unique<engine::SdlAudioBackend>());

    std::vector<unsigned> ids = playScene();
    // A second round of calls shows that the failure is not logged again.
    playScene();
    EXPECT_FALSE(AudioEngine::getInstance()->isBackgroundMusicPlaying());
    EXPECT_NE(ids[0], 0u); // ids are still handed out, so callers need not care
    ASSERT_EQ(logLines.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The text after the bracket is the reason and may vary.
    EXPECT_EQ(logLines[0].rfind("AudioEngine: no audio device (", 0), 0u) << logLines[0];
}

// SDL's dummy driver consumes the sound without hardware, so the real mixer
// path runs.
TEST_F(AudioEngineTest, SdlBackendPlaysPausesAndStopsOnTheDummyDevice)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto* audio = AudioEngine::getInstance();
    audio->setBackend(std::make_unique<engine::SdlAudioBackend>());

    std::vector<unsigned> ids = playScene();
    // The effect stopped within the scene must not have taken the music with it.
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    audio->pauseBackgroundMusic();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    audio->resumeBackgroundMusic();
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    // Called without the release argument, unlike in the recording test, so the music can be
    // started again below.
    audio->stopBackgroundMusic();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    audio->playBackgroundMusic("Sound/bgm_title.wav", true); // kept data plays again
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    audio->unloadEffect("Sound/hammer.wav");
    // The music is playing again at this point, so the check below shows that ending the engine
    // also stops it.
    audio->end();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    EXPECT_NE(ids[0], ids[1]);
    // The message is only evaluated when the check fails, so front() is not reached on an empty
    // list.
    EXPECT_TRUE(logLines.empty()) << logLines.front();
}

} // namespace
