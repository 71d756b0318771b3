#include "HeroStats.h"

#include "BattleArithmetic.h"
#include "Player.h"

namespace anvilserver {
namespace {

void add(Stats& into, const Stats& s)
{
    into.atk += s.atk;
    into.def += s.def;
    into.spd += s.spd;
    into.luk += s.luk;
    into.hp += s.hp;
}

int total(const Stats& s)
{
    return s.atk + s.def + s.spd + s.luk + s.hp;
}

} // namespace

HeroStats computeHeroStats(const Player& player, const GameData& data)
{
    HeroStats hero;
    int levels = 0, bestWeaponLevel = 0, bestLevel = 0, weaponAttr = 0, anyAttr = 0;
    for (int kind = 0; kind < kItemKinds; ++kind) {
        const Item& item = player.items[static_cast<std::size_t>(kind)];
        if (item.level <= 0)
            continue;
        levels += item.level;
        add(hero.base, data.level(kind, item.level).base);
        add(hero.added, item.added);
        if (item.attribute == 0)
            continue;
        if (kind < 5 && item.level > bestWeaponLevel) {
            bestWeaponLevel = item.level;
            weaponAttr = item.attribute;
        }
        if (item.level > bestLevel) {
            bestLevel = item.level;
            anyAttr = item.attribute;
        }
    }
    hero.attribute = weaponAttr ? weaponAttr : anyAttr;
    hero.grade = 1 + levels / 10;
    hero.power = total(hero.base) + total(hero.added);
    return hero;
}

int attackValue(const HeroStats& hero)
{
    return BattleArithmetic::attackValue(hero.base.atk, hero.added.atk, hero.base.def, hero.added.def);
}

} // namespace anvilserver
