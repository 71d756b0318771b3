#pragma once

#include "ConsoleStore.h"

#include <cstdint>
#include <string>

namespace anvilserver {

// Suspending and restoring a player, for the console and the operator command alike: the change and its
// audit entry (who, when, why; the state before and after) in the caller's transaction. Both return false
// and change nothing when there is nothing to do (the player is suspended already, or is not suspended).
// The caller has made sure the player exists.
bool suspendPlayer(ConsoleStore& console, std::int64_t playerId, const std::string& operatorName,
                   const std::string& reason, std::int64_t now);
bool restorePlayer(ConsoleStore& console, std::int64_t playerId, const std::string& operatorName,
                   const std::string& reason, std::int64_t now);

// The longest reason an operator may give.
constexpr std::size_t kMaxSuspensionReason = 300;

} // namespace anvilserver
