#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace anvilserver {

// Replies are percent-encoded the way the game client decodes them: letters, digits, "-", "_" and "~"
// stay, every other byte (the dot included) becomes "%" and two lower-case hex digits.
std::string percentEncode(std::string_view text);

// The inverse for well-formed input; nullopt when an escape is not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

// Every byte of every reply passes through here: one table lookup instead of a chain of comparisons, and
// shared with the reply writer, which encodes as it goes (ReplyStream in JsonWriter.h).
inline constexpr std::array<bool, 256> kKeptAsIs = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                             (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '~';
    return table;
}();

// Writes one byte as the client decodes it at `at`, which has room for three, and returns the end.
inline char* putPercentEncoded(char* at, char ch)
{
    static constexpr char digits[] = "0123456789abcdef"; // static: not rebuilt on the stack per byte
    const auto c = static_cast<unsigned char>(ch);
    if (kKeptAsIs[c]) {
        *at = ch;
        return at + 1;
    }
    at[0] = '%';
    at[1] = digits[c >> 4];
    at[2] = digits[c & 15];
    return at + 3;
}

} // namespace anvilserver
