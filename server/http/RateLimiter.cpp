#include "RateLimiter.h"

#include <algorithm>
#include <iterator>

namespace anvilserver {

RateLimiter::RateLimiter(double perSecond, double burst)
    : m_perSecond(perSecond), m_burst(std::max(1.0, burst))
{
}

double RateLimiter::fill(const Bucket& bucket, Clock::time_point now) const
{
    const double seconds = std::chrono::duration<double>(now - bucket.updated).count();
    return std::min(m_burst, bucket.tokens + std::max(0.0, seconds) * m_perSecond);
}

bool RateLimiter::take(std::int64_t player, Clock::time_point now)
{
    if (m_perSecond <= 0)
        return true;
    Shard& shard = m_shards[static_cast<std::uint64_t>(player) % m_shards.size()];
    std::lock_guard<std::mutex> hold(shard.lock);
    // Now and then, forget the buckets that are full again: they behave as new ones.
    if (++shard.takesSinceSweep >= 4096) {
        shard.takesSinceSweep = 0;
        std::erase_if(shard.buckets, [&](const auto& entry) { return fill(entry.second, now) >= m_burst; });
    }
    Bucket& bucket = shard.buckets.try_emplace(player, Bucket{m_burst, now}).first->second;
    bucket.tokens = fill(bucket, now);
    bucket.updated = std::max(bucket.updated, now);
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}

std::size_t RateLimiter::trackedPlayers() const
{
    std::size_t count = 0;
    for (const Shard& shard : m_shards) {
        std::lock_guard<std::mutex> hold(shard.lock);
        count += shard.buckets.size();
    }
    return count;
}

} // namespace anvilserver
