#pragma once

#include <string>
#include <string_view>

namespace anvilserver {

// Operator passwords are kept only as OpenSSL's scrypt (N = 2^15, r = 8, p = 1) of the password with a
// random 16-byte salt, encoded as "scrypt$N$r$p$SALT$HASH" (hex), so that a stolen table costs an
// attacker about 32 MiB and tens of milliseconds per guess.
std::string hashPassword(std::string_view password);
// Whether `password` is the one `encoded` was made from; false for anything malformed.
bool passwordMatches(std::string_view password, std::string_view encoded);

} // namespace anvilserver
