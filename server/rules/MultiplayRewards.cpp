#include "MultiplayRewards.h"

#include <algorithm>

namespace anvilserver {

std::int64_t multiplayDamageBound(std::int64_t seconds, std::int64_t hitsPerSecond, std::int64_t slackSeconds,
                                  std::int64_t slackHits, std::int64_t bestHit)
{
    return ((seconds + slackSeconds) * hitsPerSecond + slackHits) * bestHit;
}

std::int64_t rewardWithinCaps(std::int64_t reward, std::int64_t paidToday,
                              const std::vector<std::int64_t>& pairsPaidToday, const RewardCaps& caps)
{
    std::int64_t due = std::min(reward, caps.perPlayer - paidToday);
    for (std::int64_t pairPaid : pairsPaidToday)
        due = std::min(due, caps.perPair - pairPaid);
    return std::max<std::int64_t>(0, due);
}

std::int64_t dayStart(std::int64_t now)
{
    constexpr std::int64_t kDay = 86400;
    return now - ((now % kDay) + kDay) % kDay;
}

} // namespace anvilserver
