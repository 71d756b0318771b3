#pragma once

#include "HttpUpgrade.h"
#include "RoomService.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace anvilserver {

class Datastore;

// The room endpoint: GET /rooms on the game's own listener, upgraded to a WebSocket. Only a request that
// carries the cookie of a valid game session is upgraded, and the connection then speaks for that
// session's player alone. Every frame is checked here before the room service sees it: its size, its
// form, its rate, and that a room message says it is from this player. server/rooms/PROTOCOL.md is the
// protocol a host speaks.
class RoomEndpoint
{
public:
    static constexpr const char* kPath = "/rooms";

    // Close codes of a bad frame.
    static constexpr int kCloseNotText = 1003;   // a binary frame
    static constexpr int kCloseMalformed = 1007; // not UTF-8, not JSON, or a field of the wrong type
    static constexpr int kCloseViolation = 1008; // an unknown request, or a message said for someone else
    static constexpr int kCloseTooBig = 1009;    // longer than the limit
    static constexpr int kCloseTooSlow = 4009;   // the client does not take in what it is sent

    // `now`: the server's clock (seconds), which session expiry is judged by.
    RoomEndpoint(rooms::RoomService& service, Datastore& store, std::function<std::int64_t()> now);

    // Whether `path` is the room endpoint's.
    static bool serves(const std::string& path);
    // Upgrades the request or answers it with a refusal (401 without a valid session, 403 from another
    // site's page, 404 for another path, 503 when this instance takes no more connections).
    void accept(UpgradeRequest&& request);
    // Answers an upgrade with a plain HTTP refusal whose body carries the server's result code.
    static void refuse(UpgradeRequest&& request, int httpStatus, int result);

private:
    rooms::RoomService& m_service;
    Datastore& m_store;
    std::function<std::int64_t()> m_now;
};

} // namespace anvilserver
