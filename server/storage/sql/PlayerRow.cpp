#include "PlayerRow.h"

#include "GameData.h"
#include "HeroStats.h"
#include "Query.h"

#include <algorithm>

namespace anvilserver {
namespace {

bool sameAsStored(const Player& p, const Player& loaded, std::int64_t now, const HeroStats& hero)
{
    return p == loaded && now == p.saved && hero.power == p.power && hero.grade == p.grade;
}

} // namespace

const std::string& playerColumnList()
{
    static const std::string list = [] {
        std::string columns;
        for (const PlayerColumn& column : kPlayerColumns)
            columns += (columns.empty() ? "" : ", ") + std::string(column.name);
        return columns;
    }();
    return list;
}

Player readPlayer(const Query& row, int first)
{
    Player p;
    int c = first;
    for (const PlayerColumn& column : kPlayerColumns) {
        std::visit(
            [&](auto member) {
                auto& value = p.*member;
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, std::string>)
                    value = row.text(c);
                else if constexpr (std::is_same_v<Value, bool>)
                    value = row.integer(c) != 0;
                else
                    value = static_cast<Value>(row.integer(c));
            },
            column.field);
        ++c;
    }
    return p;
}

const std::string& itemColumnList()
{
    static const std::string list = [] {
        std::string columns;
        for (const char* name : kItemColumns)
            columns += (columns.empty() ? "" : ", ") + std::string(name);
        return columns;
    }();
    return list;
}

const std::string& itemConflictUpdate()
{
    static const std::string clause = [] {
        std::string sets;
        for (const char* name : kItemColumns)
            sets += (sets.empty() ? "" : ", ") + std::string(name) + "=excluded." + name;
        return "ON CONFLICT (player_id, kind) DO UPDATE SET " + sets;
    }();
    return clause;
}

std::array<std::int64_t, kItemColumnCount> itemValues(const Item& item)
{
    return {item.level,     item.enchant,   item.added.atk, item.added.def,
            item.added.spd, item.added.luk, item.added.hp,  item.attribute};
}

void readItem(Player& player, const Query& row, int first, const GameData& data)
{
    const auto kind = row.integer(first);
    if (kind < 0 || kind >= kItemKinds)
        return;
    Item& item = player.items[static_cast<std::size_t>(kind)];
    auto value = [&](int column) { return static_cast<int>(row.integer(first + 1 + column)); };
    item.level = std::min(value(0), data.maxLevel(static_cast<int>(kind)));
    item.enchant = value(1);
    item.added = Stats{value(2), value(3), value(4), value(5), value(6)};
    item.attribute = value(7);
}

std::optional<PlayerSave> takeSave(Player& player, const Player* loaded, std::int64_t now,
                                   const GameData& data)
{
    const HeroStats hero = computeHeroStats(player, data);
    if (loaded && sameAsStored(player, *loaded, now, hero))
        return std::nullopt;
    PlayerSave save{player, {}, std::move(player.ledger)};
    player.ledger.clear();
    for (int kind = 0; kind < kItemKinds; ++kind) {
        Item& item = player.items[static_cast<std::size_t>(kind)];
        save.changedPieces[static_cast<std::size_t>(kind)] = item.dirty;
        item.dirty = false;
        save.row.items[static_cast<std::size_t>(kind)].dirty = false;
    }
    save.row.ledger.clear();
    save.row.saved = now;
    save.row.power = hero.power;
    save.row.grade = hero.grade;
    return save;
}

bool savesNothing(const Player& player, const Player& loaded, std::int64_t now, const GameData& data)
{
    return sameAsStored(player, loaded, now, computeHeroStats(player, data));
}

} // namespace anvilserver
