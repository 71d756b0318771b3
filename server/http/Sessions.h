#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace anvilserver {

class Database;

constexpr const char* kSessionCookie = "anvil_session";

// Sessions are stored by the hash of their token, so the database alone does not let anyone act as a
// player. A new login replaces the player's earlier sessions.
std::string openSession(Database& db, std::int64_t playerId, std::int64_t now, int hours);
std::optional<std::int64_t> sessionPlayer(Database& db, const std::string& token, std::int64_t now);
// The value of our cookie in a Cookie header, or "" when absent or malformed.
std::string sessionTokenFromHeader(const std::string& cookieHeader);

} // namespace anvilserver
