#include "Sessions.h"

#include "Crypto.h"
#include "PlayerStore.h"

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

std::string hexCookie(const std::string& header, std::string_view name)
{
    const std::string prefix = std::string(name) + "=";
    std::size_t pos = 0;
    while (pos < header.size()) {
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == ';'))
            ++pos;
        std::size_t end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        if (header.compare(pos, prefix.size(), prefix) == 0) {
            std::string value = header.substr(pos + prefix.size(), end - pos - prefix.size());
            for (char c : value)
                if (!std::isxdigit(static_cast<unsigned char>(c)))
                    return {};
            return value;
        }
        pos = end + 1;
    }
    return {};
}

} // namespace anvilserver
