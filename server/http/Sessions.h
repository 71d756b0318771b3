#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// The first well-formed hex-digit value of the cookie `name` in a Cookie header, or "" when there is none.
std::string hexCookie(const std::string& cookieHeader, std::string_view name);
// Every well-formed hex-digit value of the cookie `name`, in the order sent: a browser sends one value per
// path the cookie was set for, and a page on another port of the same host may have set some of them.
std::vector<std::string> hexCookies(const std::string& cookieHeader, std::string_view name);

} // namespace anvilserver
