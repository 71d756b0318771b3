#pragma once

#include <cstdint>
#include <vector>

namespace anvilserver {

// What the server lets a multiplayer game be worth: its rules of authority, apart from the hit
// arithmetic the client and the server share. The master's end request carries every player's damage;
// the server holds each to what that player could have dealt, and pays winners within daily caps.

// The most damage one player can have dealt in a game of `seconds`: every hit they could make (taps
// and automatic hits at their fastest, with the slack the dungeon reports get) at their best hit.
std::int64_t multiplayDamageBound(std::int64_t seconds, std::int64_t hitsPerSecond, std::int64_t slackSeconds,
                                  std::int64_t slackHits, std::int64_t bestHit);

struct RewardCaps
{
    std::int64_t perPlayer = 0; // gold a day from multiplayer wins, for one player
    std::int64_t perPair = 0; // gold a day for the two players of a pair, from the games they played together
};

// What a winner is paid of `reward`: no more than the day's cap leaves them (`paidToday`), nor, for each
// other player of the game, what the pair's cap leaves the two of them (`pairsPaidToday`, one entry each).
std::int64_t rewardWithinCaps(std::int64_t reward, std::int64_t paidToday,
                              const std::vector<std::int64_t>& pairsPaidToday, const RewardCaps& caps);

// The start of the UTC day that `now` lies in: the caps count from it.
std::int64_t dayStart(std::int64_t now);

} // namespace anvilserver
