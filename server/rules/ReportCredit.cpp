#include "ReportCredit.h"

#include <algorithm>

namespace anvilserver {

ReportCredit creditReport(const ReportClaim& claim, const ReportedFight& fight, const ReportLimits& limits)
{
    const std::int64_t elapsed =
        std::clamp<std::int64_t>(fight.secondsSinceLastReport, 0, limits.elapsedCeiling) +
        limits.slackSeconds;
    const std::int64_t allowedHits = elapsed * limits.hitsPerSecond + limits.slackHits;
    const std::int64_t hit = claim.hit, dmg = claim.dmg;
    if (hit < 1 || hit > allowedHits || dmg < hit || dmg > hit * limits.perHit)
        return {true, 0, 0, 0};
    // Every hit but the last left the enemy at least 1 HP, and each dealt at least the least hit: so the
    // damage took at most damage ÷ least hit of them, which also holds over many small reports.
    const std::int64_t remaining = std::max<std::int64_t>(0, fight.remainingHp);
    const std::int64_t leastHit = std::max<std::int64_t>(1, limits.leastHit);
    const std::int64_t neededHits = std::max<std::int64_t>(0, remaining - 1) / leastHit + 1;
    ReportCredit credit;
    credit.damage = std::min(dmg, remaining + limits.perHit - 1);
    credit.hits = std::min({hit, credit.damage / leastHit, neededHits});
    const std::int64_t due =
        credit.damage * fight.worth / std::max<std::int64_t>(1, fight.maxHp) + credit.hits;
    credit.gold = std::clamp<std::int64_t>(claim.earned, 0, due);
    return credit;
}

std::string reportKey(const ReportClaim& claim)
{
    return std::to_string(claim.hit) + "," + std::to_string(claim.dmg) + "," + std::to_string(claim.earned);
}

} // namespace anvilserver
