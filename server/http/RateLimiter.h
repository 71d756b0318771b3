#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace anvilserver {

// A token bucket per player: it holds up to `burst` requests and fills at `perSecond`; each request
// takes one, and a request that finds it empty is refused. A player's play never comes near it; a
// script hammering the game does. The buckets are this instance's own (see README: several instances).
// Safe from any thread; a bucket that has filled up again is forgotten, so memory follows the players
// active in the last burst/perSecond seconds.
class RateLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    // perSecond 0: no limit.
    RateLimiter(double perSecond, double burst);

    bool take(std::int64_t player, Clock::time_point now);
    std::size_t trackedPlayers() const;

private:
    struct Bucket
    {
        double tokens = 0;
        Clock::time_point updated;
    };
    struct Shard
    {
        mutable std::mutex lock;
        std::unordered_map<std::int64_t, Bucket> buckets;
        std::size_t takesSinceSweep = 0;
    };
    double fill(const Bucket& bucket, Clock::time_point now) const;

    double m_perSecond, m_burst;
    std::array<Shard, 16> m_shards;
};

} // namespace anvilserver
