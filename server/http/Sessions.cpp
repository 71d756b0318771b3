#include "Sessions.h"

#include "Crypto.h"
#include "Database.h"

namespace anvilserver {

std::string openSession(Database& db, std::int64_t playerId, std::int64_t now, int hours)
{
    std::string token = randomToken();
    db.query("DELETE FROM sessions WHERE player_id = ?1 OR expires <= ?2").with(playerId, now).run();
    db.query("INSERT INTO sessions (token_hash, player_id, expires) VALUES (?1, ?2, ?3)")
        .with(sha256Hex(token), playerId, now + static_cast<std::int64_t>(hours) * 3600)
        .run();
    return token;
}

std::optional<std::int64_t> sessionPlayer(Database& db, const std::string& token, std::int64_t now)
{
    if (token.size() != 32)
        return std::nullopt;
    auto q = db.query("SELECT player_id FROM sessions WHERE token_hash = ?1 AND expires > ?2");
    q.with(sha256Hex(token), now);
    if (!q.next())
        return std::nullopt;
    return q.integer(0);
}

std::string sessionTokenFromHeader(const std::string& header)
{
    const std::string prefix = std::string(kSessionCookie) + "=";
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
