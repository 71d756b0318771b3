#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace anvilserver {

// Replies are percent-encoded the way the game client decodes them: letters, digits, "-", "_" and "~"
// stay, every other byte (the dot included) becomes "%" and two lower-case hex digits.
std::string percentEncode(std::string_view text);

// The inverse for well-formed input; nullopt when an escape is not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

} // namespace anvilserver
