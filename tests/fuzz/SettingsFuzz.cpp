// The settings file and the sound settings file: refused or taken, never a
// crash; and the scramblers work with whatever keys were accepted.
#include <cstdlib>
#include <string>

#include <rapidjson/document.h>

#include "FuzzStage.h"
#include "GameSettings.h"
#include "SoundManager.h"
#include "UserData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::prepareStage();
    const bool soundSettings = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (soundSettings) {
        fuzz::writeWritable("setting.dat", data + 1, size - 1);
        SoundManager::sharedManager()->Load();
        return 0;
    }
    GameSettings& settings = GameSettings::getInstance();
    settings.resetToDefaults();
    settings.loadText(text);
    if (UserData::simpleEncrypt2(UserData::simpleEncrypt2("U42_1A2B3C4E")) != "U42_1A2B3C4E")
        std::abort(); // scrambling twice must give the text back, whatever the keys
    settings.resetToDefaults();
    return 0;
}
