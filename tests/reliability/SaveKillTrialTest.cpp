// Saves survive a crash at any moment: a writer saving userinfo.json and
// setting.dat 1000 times is killed (SIGKILL) at random points, and after each
// kill both files load and hold either the save that was in progress or the
// one before it, never a broken or older file.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include <rapidjson/document.h>

#include "Process.h"
#include "SoundManager.h"
#include "UserData.h"

#include "engine/platform/FileUtils.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSaves = 1000;
// Bounds the trial should the writer never get anywhere.
constexpr int kMaxRuns = 2000;

// The low three bits of the save setting.dat holds, or -1 when it does not load.
int soundSave(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    SoundManager* sound = SoundManager::sharedManager();
    if (doc.HasParseError() || !sound->ReadDocument(doc))
        return -1;
    return (sound->IsBackgroundMusicOn() ? 1 : 0) | (sound->IsSoundEffectsOn() ? 2 : 0) |
           (sound->IsVibrationOn() ? 4 : 0);
}

} // namespace

TEST(SaveKillTrial, EverySurvivingSaveLoadsWithTheOldOrTheNewContent)
{
    const fs::path folder = fs::temp_directory_path() / ("anvilcrest-kill-trial-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    engine::FileUtils::getInstance().setWritablePath(folder.string() + "/");
    UserData* record = UserData::getInstance(); // made here, so its first save goes to the scratch folder
    fs::remove(folder / "userinfo.json");

    // How long the writer takes to start and to save, measured on this machine
    // (a sanitizer build is many times slower): the kills fall from before its
    // first save to some fifteen saves into a run.
    const fs::path scratch = folder / "timing";
    fs::create_directories(scratch);
    auto timeRun = [&](int saves) {
        const auto start = std::chrono::steady_clock::now();
        Process writer({ANVIL_SAVE_WRITER, scratch.string(), "1", std::to_string(saves)}, scratch.string(),
                       (scratch / "writer.log").string());
        EXPECT_EQ(writer.waitFor(60).value_or(-1), 0);
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    const long long startup = timeRun(1);
    const long long perSave = std::max<long long>((timeRun(21) - startup) / 20, 100);
    fs::remove_all(scratch);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> killAfterMicroseconds(startup / 2, startup + 15 * perSave);

    int saved = 0; // the save both files are known to hold at least
    int kills = 0, runs = 0;
    for (; saved < kSaves && runs < kMaxRuns; ++runs) {
        // The save last found is written again, since its setting.dat may not have been.
        Process writer(
            {ANVIL_SAVE_WRITER, folder.string(), std::to_string(std::max(saved, 1)), std::to_string(kSaves)},
            folder.string(), (folder / "writer.log").string());
        ASSERT_TRUE(writer.started());
        std::this_thread::sleep_for(std::chrono::microseconds(killAfterMicroseconds(random)));
        writer.signal(SIGKILL);
        const std::optional<int> status = writer.waitFor(10);
        ASSERT_TRUE(status.has_value());
        if (*status == 128 + SIGKILL)
            ++kills;
        else
            ASSERT_EQ(*status, 0) << "the writer failed on its own";
        if (!fs::exists(folder / "userinfo.json")) {
            ASSERT_EQ(saved, 0) << "a save file that existed has gone";
            continue;
        }

        record->m_nUserIdx = -7;
        ASSERT_TRUE(record->LoadUserData()) << "userinfo.json is broken after run " << runs;
        const int loaded = record->m_nUserIdx;
        if (loaded == -1 && saved == 0)
            continue; // killed after a new record wrote its own fresh file, before the first save
        ASSERT_GE(loaded, saved) << "userinfo.json went back to an older save";
        ASSERT_LE(loaded, kSaves);
        // setting.dat is written after userinfo.json: it holds the same save or the one before.
        const int sound = soundSave(folder / "setting.dat");
        if (loaded == 1 && sound < 0 && !fs::exists(folder / "setting.dat"))
            continue; // killed between the very first two files
        ASSERT_GE(sound, 0) << "setting.dat is broken after run " << runs;
        ASSERT_TRUE(sound == (loaded & 7) || sound == ((loaded - 1) & 7))
            << "setting.dat holds " << sound << " beside save " << loaded;
        saved = loaded;
    }
    EXPECT_EQ(saved, kSaves) << "the writer did not get through its saves in " << runs << " runs";
    EXPECT_GT(kills, runs / 2) << "most runs must end in a kill, not in the writer finishing";
    std::printf("%d saves, %d runs, %d killed mid-run (start-up %lld us, a save %lld us)\n", saved, runs,
                kills, startup, perSave);
    fs::remove_all(folder);
}
