// The writer of the save kill trial: saves userinfo.json and setting.dat once
// for every number from FIRST to LAST, as the game does, into FOLDER, until it
// is done or killed. Save n has the player index n and the three sound
// settings set to the low three bits of n, so that a reader can tell which
// save a file holds.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SoundManager.h"
#include "UserData.h"

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: anvilcrest-save-writer FOLDER FIRST LAST\n");
        return 2;
    }
    engine::setLogSink([](const std::string&) {});
    engine::FileUtils::getInstance().setWritablePath(std::string(argv[1]) + "/");
    const int first = std::atoi(argv[2]), last = std::atoi(argv[3]);
    UserData* record = UserData::getInstance();
    SoundManager* sound = SoundManager::sharedManager();
    for (int n = first; n <= last; ++n) {
        record->m_nUserIdx = n;
        if (!record->SaveUserData(false))
            return 1;
        sound->SetBackgroundMusicOn(n & 1);
        sound->SetSoundEffectsOn(n & 2);
        sound->SetVibration(n & 4);
        sound->Save();
    }
    return 0;
}
