#pragma once

// The hero's statistics as the server derives them from the equipment, and the attack value one hit
// starts from: what the rankings' power, the player document and the battle's bounds read.

#include "GameData.h"

namespace anvilserver {

class Player;

struct HeroStats
{
    Stats base, added;
    int attribute = 0;
    int grade = 1;
    int power = 0; // the "power" leaderboard's score
};

// The hero's statistics follow from the equipment alone: the sum of the pieces' base and enchanted
// stats; the element is that of the highest enchanted weapon (kinds 0-4), else of any enchanted piece.
HeroStats computeHeroStats(const Player& player, const GameData& data);

// Attack value of one hit as the client computes it: attack plus a fifth of the defence.
int attackValue(const HeroStats& hero);

} // namespace anvilserver
