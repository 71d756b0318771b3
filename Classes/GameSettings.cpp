#include "GameSettings.h"

#include <cstdlib>
#include <cstring>

#include <rapidjson/document.h>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

#ifndef ANVIL_DEFAULT_SETTINGS_FILE
#define ANVIL_DEFAULT_SETTINGS_FILE ""
#endif

namespace {

constexpr const char* kSettingsFile = "settings.json";

void readString(const rapidjson::Value& root, const char* key, std::string& field)
{
    auto it = root.FindMember(key);
    if (it != root.MemberEnd() && it->value.IsString())
        field.assign(it->value.GetString(), it->value.GetStringLength());
}

void readInt(const rapidjson::Value& root, const char* key, int& field)
{
    auto it = root.FindMember(key);
    if (it != root.MemberEnd() && it->value.IsInt())
        field = it->value.GetInt();
}

// The path to read on first use: the run's override, else the resource.
std::string startupSettingsPath()
{
    if (const char* path = std::getenv("ANVILCREST_SETTINGS"); path && *path)
        return path;
    std::string path = engine::FileUtils::getInstance().fullPathForFilename(kSettingsFile);
    return path.empty() ? ANVIL_DEFAULT_SETTINGS_FILE : path;
}

// The scrambling keys must be exactly what the server holds: a file whose
// keys are not is refused whole. Null when they are usable (or absent).
const char* badKeyOf(const rapidjson::Value& root)
{
    if (auto it = root.FindMember("scramble_key_byte"); it != root.MemberEnd()) {
        const rapidjson::Value& value = it->value;
        if (!value.IsInt() || value.GetInt() < 0 || value.GetInt() > 255)
            return "scramble_key_byte must be a whole number from 0 to 255";
    }
    if (auto it = root.FindMember("scramble_key16"); it != root.MemberEnd()) {
        const rapidjson::Value& value = it->value;
        if (!value.IsString() || value.GetStringLength() != 16 ||
            std::memchr(value.GetString(), '\0', value.GetStringLength()))
            return "scramble_key16 must be a text of exactly 16 bytes without a NUL byte";
    }
    return nullptr;
}

} // namespace

GameSettings& GameSettings::getInstance()
{
    static GameSettings* instance = [] {
        auto* settings = new GameSettings;
        settings->resetToDefaults();
        // A file that cannot be used says why; the shipped values stay.
        std::string path = startupSettingsPath();
        if (path.empty())
            engine::log("GameSettings: no settings file, using the shipped values");
        else
            settings->loadFile(path);
        return settings;
    }();
    return *instance;
}

void GameSettings::resetToDefaults()
{
    *this = GameSettings();
    storePages = {{"default", "https://play.google.com/store/apps/details?id=com.quorvane.Anvilcrest"}};
}

bool GameSettings::loadFile(const std::string& path)
{
    std::string text;
    if (!engine::FileUtils::getInstance().getContents(path, text)) {
        engine::log("GameSettings: %s cannot be read; the shipped values are used", path.c_str());
        return false;
    }
    return loadText(text);
}

bool GameSettings::loadText(const std::string& text)
{
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        engine::log("GameSettings: the settings are not a JSON object; they are not used");
        return false;
    }
    if (const char* bad = badKeyOf(doc)) {
        engine::log("GameSettings: %s; the settings are not used", bad);
        return false;
    }

    readString(doc, "game_server", gameServer);
    readInt(doc, "http_connect_timeout_seconds", httpConnectTimeoutSeconds);
    readInt(doc, "http_total_timeout_seconds", httpTotalTimeoutSeconds);
    // A wait of no time would give up before the host could answer.
    if (int wait = roomWaitSeconds; readInt(doc, "room_wait_seconds", wait), wait >= 1)
        roomWaitSeconds = wait;
    else
        engine::log("GameSettings: room_wait_seconds %d is not a wait; keeping %d", wait, roomWaitSeconds);
    if (auto it = doc.FindMember("scramble_key_byte"); it != doc.MemberEnd())
        scrambleKeyByte = static_cast<unsigned char>(it->value.GetInt());
    readString(doc, "scramble_key16", scrambleKey16);
    readInt(doc, "check_m", checkM);
    readInt(doc, "check_q1", checkQ1);
    readInt(doc, "check_q2", checkQ2);
    readInt(doc, "check_q3", checkQ3);
    if (auto it = doc.FindMember("store_pages"); it != doc.MemberEnd() && it->value.IsObject()) {
        for (const auto& page : it->value.GetObject()) {
            if (page.value.IsString())
                storePages[page.name.GetString()] = page.value.GetString();
        }
    }
    readString(doc, "community_url", communityUrl);
    readString(doc, "support_address", supportAddress);
    return true;
}

std::string GameSettings::storePage(const std::string& key) const
{
    auto found = storePages.find(key);
    if (found == storePages.end())
        found = storePages.find("default");
    return found == storePages.end() ? std::string() : found->second;
}
