#include "GameSettings.h"

#include <cstdlib>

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

} // namespace

GameSettings& GameSettings::getInstance()
{
    static GameSettings* instance = [] {
        auto* settings = new GameSettings;
        settings->resetToDefaults();
        std::string path = startupSettingsPath();
        if (path.empty() || !settings->loadFile(path))
            engine::log("GameSettings: no readable settings file, using the shipped values");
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
    if (!engine::FileUtils::getInstance().getContents(path, text))
        return false;
    return loadText(text);
}

bool GameSettings::loadText(const std::string& text)
{
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (doc.HasParseError() || !doc.IsObject())
        return false;

    readString(doc, "game_server", gameServer);
    readInt(doc, "http_connect_timeout_seconds", httpConnectTimeoutSeconds);
    readInt(doc, "http_total_timeout_seconds", httpTotalTimeoutSeconds);
    if (auto it = doc.FindMember("scramble_key_byte");
        it != doc.MemberEnd() && it->value.IsInt() && it->value.GetInt() >= 0 && it->value.GetInt() <= 255)
        scrambleKeyByte = static_cast<unsigned char>(it->value.GetInt());
    // The check texts index the key by position mod 16: any other length
    // would break the agreement with the server, so it is not taken.
    if (auto it = doc.FindMember("scramble_key16");
        it != doc.MemberEnd() && it->value.IsString() && it->value.GetStringLength() == 16)
        scrambleKey16 = it->value.GetString();
    readInt(doc, "check_m", checkM);
    readInt(doc, "check_q1", checkQ1);
    readInt(doc, "check_q2", checkQ2);
    readInt(doc, "check_q3", checkQ3);
    readString(doc, "store_key", storeKey);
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
