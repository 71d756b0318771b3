#pragma once

// The player document ("UserData") that closes every reply the client applies, and the dungeon a
// player fights next, which the document names.

#include "JsonWriter.h"

#include <cstdint>

namespace anvilserver {

class Player;
class GameData;
struct ServerConfig;

// What the document needs beyond the player's own row.
struct DocumentExtras
{
    std::int64_t now = 0;
    int unreadMail = 0;
    bool noticePending = false;
};

// Writes the member "UserData": the whole player document the client applies after every reply.
void writePlayerDocument(JsonWriter& out, const Player& player, const GameData& data,
                         const ServerConfig& config, const DocumentExtras& extras);

// The dungeon a player fights next (the last one is replayed once all are cleared).
int currentDungeon(const Player& player, const GameData& data);

} // namespace anvilserver
