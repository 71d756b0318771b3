#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace anvilserver {

struct ShopPack
{
    int price = 0;         // in won; identifies the pack to the game
    std::string productId; // identifies it in the stores
    std::int64_t coin = 0;
    int abpotion = 0;
    int life = 0;
    bool starter = false; // sold once per player
};

struct GooglePlayApp
{
    std::string packageName;
    std::string licenceKeyDer; // the app's licence key (RSA, SubjectPublicKeyInfo) that signs its purchases
};

// What the server knows of each store, from the stores file (--stores). A store left out takes no
// purchases: its receipts and notices are refused.
struct StoreSettings
{
    std::vector<GooglePlayApp> googlePlayApps;
    // The bearer token the Pub/Sub push subscription of Google Play's notices sends; empty: none accepted.
    std::string googlePlayPushToken;
    std::string appStoreBundleId;
    std::vector<std::string> appStoreEnvironments; // the environments whose transactions count
    std::string appStoreRootDer;                   // the root the App Store's chains must end at
    // The Ed25519 public key (PEM) of the test store that the test build's receipts are signed with.
    std::string testStorePublicKey;
};

struct MultiplayMonster
{
    int image = 0, attribute = 0, def = 0;
};

struct Range
{
    int min = 0;
    int max = 0;
};

// The real-time rooms (the room endpoint and the room service behind it).
struct RoomSettings
{
    int graceSeconds = 20;          // a dropped player may resume its seat within this
    int maxMessageBytes = 4096;     // one frame from a client, at most
    int messagesPerSecond = 40;     // frames a connection may send per second (bursts of as many)
    int roomsPerPlayer = 1;         // rooms (or places in a quick game's queue) a player holds at once
    int idleRoomSeconds = 300;      // a room where nothing was said for this long is closed
    int idleConnectionSeconds = 60; // a connection in no room and silent for this long is closed
    int pingSeconds = 5;            // a connection that answers no ping for twice this is taken as dropped
    int invitationSeconds = 600;    // an invitation not taken up by then is gone
    int maxConnections = 8192;      // room connections one instance takes
};

// Everything the server reads at start: the settings shared with the game client (settings.json) and
// the server's own rules (server.json in the data directory).
struct ServerConfig
{
    // shared with the client
    std::uint8_t scrambleKeyByte = 0;
    std::string scrambleKey16;
    int checkM = 1, checkQ1 = 1, checkQ2 = 1, checkQ3 = 1;

    StoreSettings stores;

    // the server's rules
    std::string dataDir;
    std::array<int, 3> clientVersion{1, 0, 0};
    int documentVersion = 5;
    int sessionHours = 24;
    std::int64_t startCoin = 0;
    int startAbpotion = 0, startRouletteTickets = 0, startHearts = 5;
    int heartMax = 5, heartTermSeconds = 1800;
    int tapsPerSecond = 15, slackSeconds = 2, slackHits = 10;
    // The time since a damage report's predecessor counts for its hits up to this much.
    int reportElapsedCeilingSeconds = 300;
    std::vector<ShopPack> shopPacks;
    Range adReward{1000, 3000};
    int adRewardsPerDay = 10;
    int txidWindowSeconds = 300;
    Range installReward{1000, 3000};
    std::array<int, 3> mpItemPrices{0, 20000, 30000};
    int mpReadySeconds = 3, mpGameSeconds = 30, mpCheckinTimeoutSeconds = 20;
    // The end of a game is taken from its ready time and length minus the tolerance (clocks and
    // latency) until the window has passed; a game not ended or started by then is abandoned.
    int mpClockToleranceSeconds = 2, mpEndWindowSeconds = 60;
    int mpReward = 10000, mpRewardPerExtraPlayer = 5000;
    // Gold a day (UTC) from multiplayer wins: for one player, and for the two players of any pair from the
    // games they played together.
    int mpDailyRewardCap = 100000, mpDailyPairRewardCap = 30000;
    std::vector<MultiplayMonster> mpMonsters;
    int nameMinChars = 2, nameMaxChars = 12;
    std::vector<std::string> forbiddenNameWords; // lower-case
    int tutorialFlag = 1;
    int mailKeepDays = 3;
    std::int64_t maxCoin = 2000000000;
    // Each player's requests: a bucket of `rateLimitBurst` filling at `rateLimitPerSecond` (0: no limit).
    double rateLimitPerSecond = 10;
    int rateLimitBurst = 40;
    RoomSettings rooms;
};

// settingsPath is the shared settings file; the rules come from <data dir>/server.json, where the data
// directory is the settings file's own directory unless dataDir names another. A "reference_server"
// object in the settings file may override "rules" (a path) . Throws std::runtime_error on bad data.
ServerConfig loadServerConfig(const std::string& settingsPath, const std::string& dataDir = "");
// Reads the stores file at `path` (JSON; the files it names are relative to its folder) into the config's
// store settings; throws std::runtime_error naming what is wrong.
void loadStoreSettings(ServerConfig& config, const std::string& path);

} // namespace anvilserver
