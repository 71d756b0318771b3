#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace anvilserver {

class PlayerStore;

constexpr const char* kSessionCookie = "anvil_session";

// Sessions are stored by the hash of their token, so the database alone does not let anyone act as a
// player. A new login replaces the player's earlier sessions.
// Returns the Set-Cookie value that hands the new session to the client.
std::string openSession(PlayerStore& store, std::int64_t playerId, std::int64_t now, int hours);
std::optional<std::int64_t> sessionPlayer(PlayerStore& store, const std::string& token, std::int64_t now);
// The value of our cookie in a Cookie header, or "" when absent or malformed.
std::string sessionTokenFromHeader(const std::string& cookieHeader);
// The hex-digit value of the cookie `name` in a Cookie header, or "" when absent or malformed.
std::string hexCookie(const std::string& cookieHeader, std::string_view name);

} // namespace anvilserver
