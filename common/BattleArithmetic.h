#pragma once

// The arithmetic the game module and the game server must agree on to the unit: one hit of the
// dungeon battle and of the multiplayer game (the client rolls it, the server holds a report to what
// it can reach), the check values that seal a damage report and a multiplayer game's end, and the
// 32-bit arithmetic they are computed in. The module and the server both build from this one header,
// so the two sides cannot drift apart; every division is guarded, so a check constant of 0 or −1 in the
// shared settings gives a defined value on both.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace BattleArithmetic {

// Conversions --------------------------------------------------------------------------------------

// A value held within the int range (NaN as its floor).
inline int clampToInt(double value)
{
    if (!(value > INT_MIN))
        return INT_MIN;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(value);
}

inline int clampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// What the client's 32-bit arithmetic has always given: wrapping, never undefined.
inline int32_t wrap(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// a × b in 64 bits, wrapping.
inline int64_t wrapProduct(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// a ÷ b truncating toward zero; 0 for a divisor of 0, and the wrapped −a for −1 (INT_MIN ÷ −1 is the one
// quotient that does not fit).
inline int32_t guardedQuotient(int32_t a, int32_t b)
{
    if (b == 0)
        return 0;
    if (b == -1)
        return wrap(-int64_t{a});
    return a / b;
}

// a + b held within the int range (the report sums never wrap).
inline int saturatingAdd(int a, int b)
{
    return clampToInt(int64_t{a} + b);
}

// One hit of the dungeon battle ---------------------------------------------------------------------

// The attack a hit starts from: attack plus a fifth of the defence (truncated).
inline int attackValue(int baseAtk, int addedAtk, int baseDef, int addedDef)
{
    return clampToInt(int64_t{baseAtk} + addedAtk + (int64_t{baseDef} + addedDef) / 5);
}

// A roll of `value`: value × 0.995 − 1 + draw, with the draw taken from 0 … drawLimit(value), both included.
inline int drawLimit(int value)
{
    return clampToInt(std::trunc(value * 0.005 + 1));
}

inline double roll(int value, int draw)
{
    return value * 0.995 - 1 + draw;
}

// trunc(2 × (hero − enemy)), at least 1.
inline int damage(double heroRoll, double enemyRoll)
{
    return std::max(1, clampToInt(std::trunc(2 * (heroRoll - enemyRoll))));
}

// A draw of 0 … kCriticalDrawMax below the threshold is a critical, which doubles the damage; the
// threshold is the hero's speed held within 80 … 800.
inline constexpr int kCriticalDrawMax = 8000;
inline int criticalThreshold(int speed)
{
    return std::clamp(speed, 80, 800);
}
inline bool isCritical(int draw, int speed)
{
    return draw < criticalThreshold(speed);
}

// The element advantage in percent: a positive one scales the damage, adds the flat bonus and rounds
// half up; a negative one scales it and truncates. Never below 1. The scaling is done in float, as the
// client has always done it.
inline int withElement(int damage, int advantage, int flatBonus)
{
    if (advantage == 0)
        return damage;
    const auto factor = static_cast<float>(damage);
    int result;
    if (advantage > 0) {
        const auto value = static_cast<float>(factor * ((advantage + 100) / 100.0) + flatBonus);
        result = clampToInt(static_cast<double>(value));
        if (value - std::trunc(value) >= 0.5f)
            result = saturatingAdd(result, 1);
    } else {
        result = clampToInt(std::trunc(factor * ((advantage + 100) / 100.0)));
    }
    return std::max(1, result);
}

// Gold of a hit: damage × enemy worth ÷ enemy HP + 1, truncating; 1 when the enemy has no HP to divide
// by. Held within the int range.
inline int gold(int damage, int64_t enemyCoin, int maxHp)
{
    if (maxHp <= 0)
        return 1;
    return clampToInt(int64_t{damage} * enemyCoin / maxHp + 1);
}

// The damage of a hit from its draws, the critical doubling it, then the element.
inline int hitDamage(int attack, int heroDraw, int enemyDef, int enemyDraw, bool critical, int advantage,
                     int flatBonus)
{
    int dealt = damage(roll(attack, heroDraw), roll(enemyDef, enemyDraw));
    if (critical)
        dealt = saturatingAdd(dealt, dealt);
    return withElement(dealt, advantage, flatBonus);
}

// What one hit of the client can deal against an enemy, at most (its best draw, the enemy's worst, a
// critical) and at least (the other way round, no critical): every step is monotonic, so these are
// reached, and nothing outside them is.
inline int maxHitDamage(int attack, int enemyDef, int advantage, int flatBonus)
{
    return hitDamage(attack, drawLimit(attack), enemyDef, 0, true, advantage, flatBonus);
}
inline int minHitDamage(int attack, int enemyDef, int advantage, int flatBonus)
{
    return hitDamage(attack, 0, enemyDef, drawLimit(enemyDef), false, advantage, flatBonus);
}

// One hit of the multiplayer game ----------------------------------------------------------------------

// How a player's element d fares against the monster's element f: the damage in tenths and the
// percentage the player labels show; the first rule that matches applies.
struct ElementRule
{
    int tenths;
    int percent;
};
inline ElementRule multiplayElementRule(int d, int f)
{
    if (d == 0 && f > 0)
        return {8, -20};
    if (d > 0 && f == 0)
        return {11, 10};
    if (d > 0 && f == d - 1 && f != 0)
        return {9, -10};
    if (d == 1 && f == 4)
        return {9, -10};
    if (d >= 1 && f == d + 1)
        return {11, 10};
    if (d == 4 && f == 1)
        return {11, 10};
    return {10, 0};
}

// The draws of a multiplayer hit: 0 … kMultiplayDrawMax, both included.
inline constexpr int kMultiplayDrawMax = 20;

// A multiplayer hit's damage before a critical, from the base draw: 9 + draw ÷ 10, then the element,
// the booster item (1: 11/10, 2: 12/10) and the strongest player's 11/10, each in integer tenths,
// truncating; at least 1.
inline int multiplayHitDamage(int draw, int element, int monsterElement, int item, bool strongest)
{
    auto tenths = [](int value, int factor) { return value * factor / 10; };
    int dealt = tenths(9 + draw / 10, multiplayElementRule(element, monsterElement).tenths);
    if (item == 1)
        dealt = tenths(dealt, 11);
    else if (item == 2)
        dealt = tenths(dealt, 12);
    if (strongest)
        dealt = tenths(dealt, 11);
    return std::max(dealt, 1);
}

// The most one multiplayer hit can deal: the highest draw, doubled by a critical.
inline int maxMultiplayHitDamage(int element, int monsterElement, int item, bool strongest)
{
    return multiplayHitDamage(kMultiplayDrawMax, element, monsterElement, item, strongest) * 2;
}

// Check values ------------------------------------------------------------------------------------

// hit × M + dmg ÷ Q1 in 32-bit arithmetic.
inline int32_t hitScore(int hit, int dmg, int m, int q1)
{
    return wrap(int64_t{wrap(int64_t{hit} * m)} + guardedQuotient(dmg, q1));
}

// The check value of a damage report: ((hit × M + dmg ÷ Q1) × user index) ÷ Q2 in 32-bit arithmetic,
// divisions truncating toward zero.
inline int32_t reportCheckValue(int hit, int dmg, int32_t userIdx, int m, int q1, int q2)
{
    return guardedQuotient(wrap(int64_t{hitScore(hit, dmg, m, q1)} * userIdx), q2);
}

// The text a damage report's check seals, before scrambling: "U<user>_<hit>A<dmg>B<earned>C<check>E".
inline std::string reportCheckText(int32_t userIdx, int hit, int dmg, int earned, int32_t check)
{
    char text[96];
    std::snprintf(text, sizeof text, "U%d_%dA%dB%dC%dE", userIdx, hit, dmg, earned, check);
    return text;
}

// The check value of a multiplayer game's end: (hit × M + dmg ÷ Q1) × game id in 32-bit arithmetic,
// times the player's room id modulo Q3 in 64-bit arithmetic (0 for a Q3 of 0 or −1).
inline int64_t endCheckValue(int hit, int dmg, int64_t gameId, int64_t mpidx, int m, int q1, int q3)
{
    const int32_t bracket = wrap(wrapProduct(hitScore(hit, dmg, m, q1), gameId));
    const int64_t residue = q3 == 0 || q3 == -1 ? 0 : mpidx % q3;
    return wrapProduct(bracket, residue);
}

// "U<hit>A<dmg>B0C<check>E", before scrambling.
inline std::string endCheckText(int hit, int dmg, int64_t check)
{
    char text[96];
    std::snprintf(text, sizeof text, "U%dA%dB0C%lldE", hit, dmg, static_cast<long long>(check));
    return text;
}

} // namespace BattleArithmetic
