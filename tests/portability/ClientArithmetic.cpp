#include "ClientArithmetic.h"

#include "BattleArithmetic.h"

namespace client {

int attackValue(int baseAtk, int addedAtk, int baseDef, int addedDef)
{
    return BattleArithmetic::attackValue(baseAtk, addedAtk, baseDef, addedDef);
}

int hitDamage(int attack, int heroDraw, int defence, int enemyDraw)
{
    return BattleArithmetic::hitDamage(attack, heroDraw, defence, enemyDraw, false, 0, 0);
}

int strongestHit(int attack, int defence, int advantage, int flatBonus)
{
    return BattleArithmetic::maxHitDamage(attack, defence, advantage, flatBonus);
}

} // namespace client
