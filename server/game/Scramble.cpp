#include "Scramble.h"

namespace anvilserver {

std::string scrambleWithByte(std::string_view text, std::uint8_t key)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ key);
    return out;
}

std::string scrambleWithKey16(std::string_view text, std::string_view key16)
{
    std::string out(text);
    if (key16.empty())
        return out;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(static_cast<std::uint8_t>(out[i]) ^
                                   static_cast<std::uint8_t>(key16[i % key16.size()]));
    return out;
}

} // namespace anvilserver
