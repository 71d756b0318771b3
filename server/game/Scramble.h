#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace anvilserver {

// The client's two byte-scrambling routines; each is its own inverse.
// XOR of every byte with one key byte (identity key in the save file and the login "key").
std::string scrambleWithByte(std::string_view text, std::uint8_t key);
// XOR of byte i with character (i mod 16) of a 16-character key (the "check" texts and ad receipts).
std::string scrambleWithKey16(std::string_view text, std::string_view key16);

} // namespace anvilserver
