#pragma once

#include <cstdint>
#include <string>

// The arithmetic of one hit of the dungeon battle and of its damage report.
// The game server checks every report against the same rules
// (server/BattleRules.cpp), so these must agree with it to the unit.
namespace BattleHit {

// The attack a hit starts from: attack plus a fifth of the defence (truncated).
int attackValue(int baseAtk, int addedAtk, int baseDef, int addedDef);

// A roll of `value`: value × 0.995 − 1 + draw, with the draw taken from
// 0 … drawLimit(value), both included.
int drawLimit(int value);
double roll(int value, int draw);

// trunc(2 × (hero − enemy)), at least 1.
int damage(double heroRoll, double enemyRoll);

// Draws of 0 … 8000 below this are criticals: the speed held within 80 … 800.
int criticalThreshold(int speed);
inline constexpr int kCriticalDrawMax = 8000;

// The element advantage in percent: a positive one scales the damage, adds
// the flat bonus and rounds half up; a negative one scales it and truncates.
// Never below 1.
int withElement(int damage, int advantage, int flatBonus);

// Gold of a hit: damage × enemy worth ÷ enemy HP + 1, truncating; 1 when the
// enemy has no HP to divide by. Held within the int range.
int gold(int damage, int64_t enemyCoin, int maxHp);

// The check value of a report: ((hit × M + dmg ÷ Q1) × user index) ÷ Q2 in
// 32-bit two's-complement arithmetic, divisions truncating toward zero.
int32_t checkValue(int hit, int dmg, int32_t userIdx, int m, int q1, int q2);

// "U<user>_<hit>A<dmg>B<earned>C<check>E", before scrambling.
std::string checkText(int32_t userIdx, int hit, int dmg, int earned, int32_t check);

// a + b held within the int range (the report sums never wrap).
int saturatingAdd(int a, int b);

} // namespace BattleHit
