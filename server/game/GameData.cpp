#include "GameData.h"

#include "JsonRead.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace anvilserver {
namespace {

int intOf(const rapidjson::Value& object, const char* name, std::int64_t fallback = -1)
{
    auto value = fallback < 0 ? integerMember(object, name) : integerMember(object, name, fallback);
    if (value < 0 || value > 2000000000)
        throw std::runtime_error(std::string("'") + name + "' is out of range");
    return static_cast<int>(value);
}

const rapidjson::Value& arrayOf(const rapidjson::Value& object, const char* name)
{
    const auto& value = member(object, name);
    if (!value.IsArray() || value.Empty())
        throw std::runtime_error(std::string("'") + name + "' must be a non-empty array");
    return value;
}

Stats readStats(const rapidjson::Value& v, const char* suffix)
{
    auto key = [suffix](const char* stat) { return std::string(stat) + suffix; };
    return Stats{intOf(v, key("atk").c_str()), intOf(v, key("def").c_str()), intOf(v, key("spd").c_str()),
                 intOf(v, key("luk").c_str()), intOf(v, key("hp").c_str())};
}

// Sums of values the file may set up to 2,000,000,000 each: in 64 bits.
void checkWeights(std::int64_t sum, const char* table)
{
    if (sum > 1000)
        throw std::runtime_error(std::string(table) + ": weights add up to " + std::to_string(sum) +
                                 ", more than 1000");
}

// The hero's statistics are the sums of the pieces' (the client keeps them in an int): at every piece's
// highest level, fully enchanted, each of them and their total (the power) must still fit.
void checkHeroTotals(const std::array<ItemKind, kItemKinds>& kinds)
{
    std::array<std::int64_t, 5> best{};
    for (const ItemKind& kind : kinds) {
        std::array<std::int64_t, 5> top{};
        for (const ItemLevel& l : kind.levels) {
            const std::array<std::int64_t, 5> stats{
                std::int64_t{l.base.atk} + l.addedMax.atk, std::int64_t{l.base.def} + l.addedMax.def,
                std::int64_t{l.base.spd} + l.addedMax.spd, std::int64_t{l.base.luk} + l.addedMax.luk,
                std::int64_t{l.base.hp} + l.addedMax.hp};
            for (std::size_t s = 0; s < 5; ++s)
                top[s] = std::max(top[s], stats[s]);
        }
        for (std::size_t s = 0; s < 5; ++s)
            best[s] += top[s];
    }
    std::int64_t power = 0;
    for (std::int64_t stat : best)
        power += stat;
    if (power > INT32_MAX)
        throw std::runtime_error("the hero's stats at the highest levels add up to " + std::to_string(power) +
                                 ", more than 2147483647");
}

} // namespace

const UpgradeOdds& GameData::upgradeOdds(int fromLevel) const
{
    auto index = static_cast<std::size_t>(std::max(1, fromLevel) - 1);
    return m_upgradeOdds[std::min(index, m_upgradeOdds.size() - 1)];
}

const EnchantOdds& GameData::enchantOdds(int fromStep) const
{
    auto index = static_cast<std::size_t>(std::max(0, fromStep));
    return m_enchantOdds[std::min(index, m_enchantOdds.size() - 1)];
}

int GameData::advantage(int playerAttr, int enemyAttr) const
{
    if (playerAttr < 0 || playerAttr > 6 || enemyAttr < 0 || enemyAttr > 6)
        return 0;
    return m_advantage[static_cast<std::size_t>(playerAttr)][static_cast<std::size_t>(enemyAttr)];
}

GameData GameData::load(const std::string& dataDir)
{
    namespace fs = std::filesystem;
    GameData data;
    const fs::path dir = fs::path(dataDir) / "server";
    std::string current;
    try {
        current = (dir / "items.json").string();
        auto items = readJsonFile(current);
        const auto& kinds = arrayOf(items, "kinds");
        if (kinds.Size() != kItemKinds)
            throw std::runtime_error("there must be ten kinds");
        for (const auto& k : kinds.GetArray()) {
            int index = intOf(k, "kind");
            if (index >= kItemKinds)
                throw std::runtime_error("kind out of range");
            auto& kind = data.m_kinds[static_cast<std::size_t>(index)];
            kind.name = textMember(k, "name");
            kind.namekr = textMember(k, "namekr");
            kind.price = intOf(k, "price");
            for (const auto& l : arrayOf(k, "levels").GetArray()) {
                if (intOf(l, "level") != static_cast<int>(kind.levels.size()) + 1)
                    throw std::runtime_error("levels must be listed 1, 2, 3 …");
                ItemLevel level;
                level.name = textMember(l, "name");
                level.namekr = textMember(l, "namekr");
                level.icon = intOf(l, "icon");
                level.priceEnforce = intOf(l, "price_enforce");
                level.priceEnchant = intOf(l, "price_enchant");
                level.base = readStats(l, "");
                level.addedMax = readStats(l, "AddedMax");
                kind.levels.push_back(level);
            }
        }
        for (const auto& o : arrayOf(items, "upgrade_odds").GetArray()) {
            UpgradeOdds odds{intOf(o, "success"), intOf(o, "great"), intOf(o, "greater"), intOf(o, "down"),
                             intOf(o, "reset")};
            checkWeights(std::int64_t{odds.success} + odds.great + odds.greater + odds.down + odds.reset,
                         "upgrade_odds");
            data.m_upgradeOdds.push_back(odds);
        }
        for (const auto& o : arrayOf(items, "enchant_odds").GetArray()) {
            EnchantOdds odds{intOf(o, "success"), intOf(o, "great"), intOf(o, "greater"), intOf(o, "lose")};
            checkWeights(std::int64_t{odds.success} + odds.great + odds.greater + odds.lose, "enchant_odds");
            data.m_enchantOdds.push_back(odds);
        }
        data.m_maxEnchant = intOf(items, "max_enchant");
        checkHeroTotals(data.m_kinds);

        current = (dir / "dungeons.json").string();
        auto dungeons = readJsonFile(current);
        for (const auto& d : arrayOf(dungeons, "dungeons").GetArray()) {
            Dungeon dungeon;
            dungeon.name = textMember(d, "name");
            dungeon.namekr = textMember(d, "namekr");
            dungeon.attribute = intOf(d, "attribute");
            dungeon.rewardCoin = intOf(d, "reward_coin");
            dungeon.rewardAbp = intOf(d, "reward_abp");
            dungeon.rewardTicket = intOf(d, "reward_ticket");
            dungeon.rewardLife = intOf(d, "reward_life");
            dungeon.openScript = intOf(d, "openscript");
            dungeon.closeScript = intOf(d, "closescript");
            for (const auto& w : arrayOf(d, "waves").GetArray()) {
                Enemy enemy{textMember(w, "name"), textMember(w, "namekr"), intOf(w, "icon"),
                            intOf(w, "attribute"), intOf(w, "hp"),          intOf(w, "def"),
                            intOf(w, "coin")};
                if (enemy.hp < 1 || enemy.attribute > 6)
                    throw std::runtime_error("an enemy needs hp of 1 or more and an element 0-6");
                dungeon.waves.push_back(enemy);
            }
            data.m_dungeons.push_back(std::move(dungeon));
        }
        const auto& advantage = arrayOf(dungeons, "advantage");
        if (advantage.Size() != 7)
            throw std::runtime_error("advantage must be 7 x 7");
        for (rapidjson::SizeType row = 0; row < 7; ++row) {
            if (!advantage[row].IsArray() || advantage[row].Size() != 7)
                throw std::runtime_error("advantage must be 7 x 7");
            for (rapidjson::SizeType col = 0; col < 7; ++col) {
                if (!advantage[row][col].IsInt() || advantage[row][col].GetInt() < -90 ||
                    advantage[row][col].GetInt() > 500)
                    throw std::runtime_error("advantage values must be -90 … 500");
                data.m_advantage[row][col] = advantage[row][col].GetInt();
            }
        }
        data.m_advantageValue = intOf(dungeons, "advantage_value");

        current = (dir / "roulette.json").string();
        auto roulette = readJsonFile(current);
        for (const auto& p : arrayOf(roulette, "packs").GetArray())
            data.m_roulettePacks.push_back({intOf(p, "pockets"), intOf(p, "price")});
        for (const auto& p : arrayOf(roulette, "prizes").GetArray()) {
            RoulettePrize prize{intOf(p, "rresult"),    intOf(p, "weight"),      intOf(p, "gold", 0),
                                intOf(p, "pockets", 0), intOf(p, "abpotion", 0), intOf(p, "life", 0)};
            if (prize.result > 9)
                throw std::runtime_error("rresult must be 0-9");
            data.m_rouletteWeightTotal += prize.weight;
            data.m_roulettePrizes.push_back(prize);
        }
        if (data.m_rouletteWeightTotal <= 0)
            throw std::runtime_error("the roulette prizes have no weight");

        // The cutscene scripts are served as they are: each must be one the client can play.
        data.m_cutsceneDir = (dir / "cutscene").string();
        std::error_code none;
        for (const auto& entry : fs::directory_iterator(data.m_cutsceneDir, none)) {
            current = entry.path().string();
            if (entry.path().extension() == ".json")
                arrayOf(readJsonFile(current), "Script");
        }
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(current + ": " + e.what());
    }
    return data;
}

} // namespace anvilserver
