#pragma once

#include <cstdint>

// The battle arithmetic the game module builds from, compiled into this program with the phone compiler's
// habits (ClientArithmetic.cpp is one of the processor-sensitive sources): the tests call it only through
// these functions, so that no copy of it built otherwise is the one they measure.
namespace client {

int attackValue(int baseAtk, int addedAtk, int baseDef, int addedDef);
// The damage of one hit from its two draws, no critical, no element.
int hitDamage(int attack, int heroDraw, int defence, int enemyDraw);
// The best draw against the enemy's worst, a critical, then the element.
int strongestHit(int attack, int defence, int advantage, int flatBonus);

} // namespace client
