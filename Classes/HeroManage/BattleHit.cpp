#include "BattleHit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace BattleHit {
namespace {

int clampToInt(double value)
{
    if (!(value > INT_MIN)) // also NaN
        return INT_MIN;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(value);
}

int clampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// What the client's 32-bit arithmetic has always given: wrapping, not undefined.
int32_t wrap(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

constexpr int kCriticalFloor = 80;
constexpr int kCriticalCeiling = 800;

} // namespace

int attackValue(int baseAtk, int addedAtk, int baseDef, int addedDef)
{
    const int64_t attack = int64_t{baseAtk} + addedAtk + (int64_t{baseDef} + addedDef) / 5;
    return clampToInt(attack);
}

int drawLimit(int value)
{
    return clampToInt(std::trunc(value * 0.005 + 1));
}

double roll(int value, int draw)
{
    return value * 0.995 - 1 + draw;
}

int damage(double heroRoll, double enemyRoll)
{
    return std::max(1, clampToInt(std::trunc(2 * (heroRoll - enemyRoll))));
}

int criticalThreshold(int speed)
{
    return std::clamp(speed, kCriticalFloor, kCriticalCeiling);
}

int withElement(int damage, int advantage, int flatBonus)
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

int gold(int damage, int64_t enemyCoin, int maxHp)
{
    if (maxHp <= 0)
        return 1;
    return clampToInt(int64_t{damage} * enemyCoin / maxHp + 1);
}

int32_t checkValue(int hit, int dmg, int32_t userIdx, int m, int q1, int q2)
{
    if (q1 == 0 || q2 == 0)
        return 0;
    const int32_t sum = wrap(int64_t{wrap(int64_t{hit} * m)} + dmg / q1);
    const int32_t product = wrap(int64_t{sum} * userIdx);
    // INT_MIN ÷ −1 is the one quotient that does not fit.
    return q2 == -1 ? wrap(-int64_t{product}) : product / q2;
}

std::string checkText(int32_t userIdx, int hit, int dmg, int earned, int32_t check)
{
    char text[96];
    std::snprintf(text, sizeof text, "U%d_%dA%dB%dC%dE", userIdx, hit, dmg, earned, check);
    return text;
}

int saturatingAdd(int a, int b)
{
    return clampToInt(int64_t{a} + b);
}

} // namespace BattleHit
