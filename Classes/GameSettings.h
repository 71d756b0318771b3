#pragma once

#include <map>
#include <string>

// The values of data/settings.json, shared with the game server. The file is
// found through the resource search path; the environment variable
// ANVILCREST_SETTINGS names another file for one run, and the host or a test
// may load a file or text of its own. A key that is missing or of the wrong
// type keeps the value of the shipped settings file.
class GameSettings
{
public:
    // The settings of this process, read on first use.
    static GameSettings& getInstance();

    // Reads and applies a settings file / JSON text. False (nothing changes)
    // when it cannot be read, is not a JSON object, or holds a scrambling key
    // that is not exactly what it must be (one log line names the key).
    bool loadFile(const std::string& path);
    bool loadText(const std::string& text);
    // Back to the shipped values, before any file was applied.
    void resetToDefaults();

    std::string gameServer = "127.0.0.1:8480";
    int httpConnectTimeoutSeconds = 5;
    int httpTotalTimeoutSeconds = 20;
    // How long the player waits for the host to find players for a room before it gives up.
    int roomWaitSeconds = 60;
    // Scrambling keys of the save file and of the check texts.
    unsigned char scrambleKeyByte = 167;
    std::string scrambleKey16 = "Kr8vQ2mZ7pLx4NbT";
    // Constants of the check texts.
    int checkM = 7;
    int checkQ1 = 13;
    int checkQ2 = 1000;
    int checkQ3 = 9973;
    // Store page by client target ("0", "1", …, "default").
    std::map<std::string, std::string> storePages;
    // The page of `key`, else the default page, else "".
    std::string storePage(const std::string& key) const;
    std::string communityUrl = "http://cafe.naver.com/anvilcrest";
    std::string supportAddress = "support@anvilcrest.example";

private:
    GameSettings() = default;
};
