#pragma once

#include <cstdint>
#include <string>

namespace anvilserver {

// What the server credits for one dungeon damage report: its rules of authority, apart from the
// arithmetic the client and the server share (the check text, the best hit). The client's counts are
// claims; what is credited follows the enemy and the clock.

// The report as the client sends it.
struct ReportClaim
{
    int hit = 0, dmg = 0, earned = 0;
};

// The fight it reports on, as the server keeps it.
struct ReportedFight
{
    std::int64_t remainingHp = 0, maxHp = 1, worth = 0; // the enemy: HP left, full HP, gold for all of it
    std::int64_t secondsSinceLastReport = 0;
};

// How much a hero can do.
struct ReportLimits
{
    std::int64_t perHit = 1;        // the most one hit deals
    std::int64_t leastHit = 1;      // at most the least one hit deals
    std::int64_t hitsPerSecond = 1; // taps and automatic hits together, at their fastest
    std::int64_t slackSeconds = 0, slackHits = 0;
    std::int64_t elapsedCeiling = 0; // the longest time since the last report that counts
};

struct ReportCredit
{
    bool refused = false; // no hero could have dealt it: nothing is credited
    std::int64_t hits = 0, damage = 0, gold = 0;
};

// A report is refused when it claims more hits than the time since the last report allows (that time
// counting up to the ceiling), more damage than those hits can deal, or less than one per hit. Otherwise
// it is credited as far as the enemy goes: damage up to the HP it has left plus what one hit may overshoot
// by (the last hit of an honest client counts in full), hits up to those an honest client can have
// needed (every hit before the last left the enemy alive, and each dealt at least the least hit, so no
// more than the damage credited ÷ the least hit), and the gold those are worth to the client (damage ×
// worth ÷ full HP, plus one a hit), never more than claimed.
ReportCredit creditReport(const ReportClaim& claim, const ReportedFight& fight, const ReportLimits& limits);

// The text that identifies a report within its fight, to credit each report once.
std::string reportKey(const ReportClaim& claim);

} // namespace anvilserver
