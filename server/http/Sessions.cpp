#include "Sessions.h"

#include "Crypto.h"
#include "PlayerStore.h"

#include <algorithm>

namespace anvilserver {

std::string openSession(PlayerStore& store, std::int64_t playerId, std::int64_t now, int hours)
{
    const std::string token = randomToken();
    const std::int64_t seconds = static_cast<std::int64_t>(hours) * 3600;
    store.openSession(sha256Hex(token), playerId, now, now + seconds);
    return std::string(kSessionCookie) + "=" + token +
           "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(seconds);
}

std::optional<std::int64_t> sessionPlayer(PlayerStore& store, const std::string& token, std::int64_t now)
{
    if (token.size() != 32)
        return std::nullopt;
    return store.sessionOwner(sha256Hex(token), now);
}

std::string sessionTokenFromHeader(const std::string& header)
{
    return hexCookie(header, kSessionCookie);
}

std::vector<std::string> hexCookies(const std::string& header, std::string_view name)
{
    std::vector<std::string> values;
    for (std::size_t pos = 0; pos < header.size();) {
        std::size_t end = std::min(header.find(';', pos), header.size());
        std::string_view pair(header.data() + pos, end - pos);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
            std::string_view value = pair.substr(name.size() + 1);
            if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c));
                }))
                values.emplace_back(value);
        }
        pos = end + 1;
    }
    return values;
}

std::string hexCookie(const std::string& header, std::string_view name)
{
    std::vector<std::string> values = hexCookies(header, name);
    return values.empty() ? std::string() : std::move(values.front());
}

} // namespace anvilserver
