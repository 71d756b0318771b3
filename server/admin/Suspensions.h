#pragma once

#include "ConsoleStore.h"

#include <cstdint>
#include <optional>
#include <string>

namespace anvilserver {

// The state of a player's record before and after a change, as its audit row shows them.
struct AuditChange
{
    std::string before, after;
};

// Suspending and restoring a player, for the console and the operator command alike: the change in the
// caller's transaction, and what its audit row shows (the state before and after: since when, by whom and
// why), for the caller to audit as it audits its other actions. Both return nothing and change nothing when
// there is nothing to do (the player is suspended already, or is not suspended). The caller has made sure
// the player exists.
std::optional<AuditChange> suspendPlayer(ConsoleStore& console, std::int64_t playerId,
                                         const std::string& operatorName, const std::string& reason,
                                         std::int64_t now);
std::optional<AuditChange> restorePlayer(ConsoleStore& console, std::int64_t playerId,
                                         const std::string& reason);

// The longest reason an operator may give.
constexpr std::size_t kMaxSuspensionReason = 300;

} // namespace anvilserver
