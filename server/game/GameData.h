#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace anvilserver {

constexpr int kItemKinds = 10;

struct Stats
{
    int atk = 0, def = 0, spd = 0, luk = 0, hp = 0;
    bool operator==(const Stats&) const = default;
};

struct ItemLevel
{
    std::string name, namekr;
    int icon = 0;
    int priceEnforce = 0, priceEnchant = 0;
    Stats base;
    Stats addedMax; // what enchanting can add at this level
};

struct ItemKind
{
    std::string name, namekr;
    int price = 0;                 // purchase price (the piece arrives at level 1)
    std::vector<ItemLevel> levels; // levels[0] is level 1
};

// Weights in per mille; what is left of 1000 is a failure that loses nothing (outcome 0).
struct UpgradeOdds
{
    int success = 0, great = 0, greater = 0, down = 0, reset = 0;
};
struct EnchantOdds
{
    int success = 0, great = 0, greater = 0, lose = 0;
};

struct Enemy
{
    std::string name, namekr;
    int icon = 0, attribute = 0;
    std::int64_t hp = 0;
    int def = 0;
    std::int64_t coin = 0;
};

struct Dungeon
{
    std::string name, namekr;
    int attribute = 0;
    std::vector<Enemy> waves;
    int rewardCoin = 0, rewardAbp = 0, rewardTicket = 0, rewardLife = 0;
    int openScript = 0, closeScript = 0;
};

struct RoulettePack
{
    int pockets = 0, price = 0;
};

struct RoulettePrize
{
    int result = 0, weight = 0;
    int gold = 0, pockets = 0, abpotion = 0, life = 0;
};

// The game's tables, read from data/server/*.json at start and never changed while running.
class GameData
{
public:
    static GameData load(const std::string& dataDir); // throws std::runtime_error

    const ItemKind& kind(int k) const { return m_kinds[static_cast<std::size_t>(k)]; }
    int maxLevel(int k) const { return static_cast<int>(kind(k).levels.size()); }
    const ItemLevel& level(int k, int level) const
    {
        return kind(k).levels[static_cast<std::size_t>(level - 1)];
    }
    const UpgradeOdds& upgradeOdds(int fromLevel) const;
    const EnchantOdds& enchantOdds(int fromStep) const;
    int maxEnchant() const { return m_maxEnchant; }

    const std::vector<Dungeon>& dungeons() const { return m_dungeons; }
    int advantage(int playerAttr, int enemyAttr) const;
    int advantageValue() const { return m_advantageValue; }

    const std::vector<RoulettePack>& roulettePacks() const { return m_roulettePacks; }
    const std::vector<RoulettePrize>& roulettePrizes() const { return m_roulettePrizes; }
    std::int64_t rouletteWeightTotal() const { return m_rouletteWeightTotal; }

    const std::string& cutsceneDir() const { return m_cutsceneDir; }

private:
    std::array<ItemKind, kItemKinds> m_kinds;
    std::vector<UpgradeOdds> m_upgradeOdds;
    std::vector<EnchantOdds> m_enchantOdds;
    int m_maxEnchant = 0;
    std::vector<Dungeon> m_dungeons;
    std::array<std::array<int, 7>, 7> m_advantage{};
    int m_advantageValue = 0;
    std::vector<RoulettePack> m_roulettePacks;
    std::vector<RoulettePrize> m_roulettePrizes;
    std::int64_t m_rouletteWeightTotal = 0;
    std::string m_cutsceneDir;
};

} // namespace anvilserver
