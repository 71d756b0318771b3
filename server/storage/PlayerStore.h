#pragma once

#include "Player.h"

#include <cstdint>
#include <optional>
#include <string>

namespace anvilserver {

class Database;
struct ServerConfig;
class GameData;

// Reads and writes players inside the caller's transaction.
class PlayerStore
{
public:
    PlayerStore(Database& db, const ServerConfig& config, const GameData& data)
        : m_db(db), m_config(config), m_data(data)
    {
    }

    std::optional<Player> byId(std::int64_t id);
    std::optional<Player> byGuestId(const std::string& guestId);
    std::optional<Player> byMpid(const std::string& mpid);
    Player create(const std::string& guestId, const std::string& userId, std::int64_t now);
    // Writes the row, the changed pieces and the pending ledger entries. `loaded`, the player as this
    // transaction read it (or null), lets a save that would change nothing be skipped.
    void save(Player& player, const Player* loaded, std::int64_t now);
    // True when save() would write nothing: the request changed nothing, in the same second as the last
    // save.
    bool savesNothing(const Player& player, const Player& loaded, std::int64_t now) const;

    int unreadMail(std::int64_t playerId, std::int64_t now);
    std::int64_t latestNotice();

private:
    std::optional<Player> loadWhere(const char* sql, const std::string& key, std::int64_t id);
    void loadItems(Player& player);

    Database& m_db;
    const ServerConfig& m_config;
    const GameData& m_data;
};

} // namespace anvilserver
