#pragma once

#include <string>
#include <string_view>

namespace anvilserver {

std::string sha256Hex(std::string_view data);
// Lower-case hex of HMAC-SHA256(key, data): how store receipts are signed.
std::string hmacSha256Hex(std::string_view key, std::string_view data);
// Comparison whose time does not depend on where the texts differ.
bool equalConstantTime(std::string_view a, std::string_view b);
// 32 hex digits from the operating system's random source.
std::string randomToken();

} // namespace anvilserver
