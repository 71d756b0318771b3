#include "ForgeRules.h"

#include "GameData.h"
#include "RequestContext.h"
#include "ResultCodes.h"
#include "ServerConfig.h"

#include <algorithm>

namespace anvilserver {
namespace {

enum Outcome : int
{
    kKept = 0,     // failure, nothing lost (also a failure the protection ticket absorbed)
    kLost = 1,     // upgrade: one level down; enchant: the added stats are gone
    kLostMore = 2, // upgrade: back to level 1; enchant: the stats and the element are gone
    kSuccess = 3,
    kGreat = 4,
    kGreater = 5,
};

constexpr int kShortOfGold = -1, kAtBest = -2, kNoTicket = -3, kNotOwned = -4;

struct Attempt
{
    int kind;
    bool protect;
};

Attempt readAttempt(RequestContext& ctx)
{
    return {static_cast<int>(ctx.form.integer("type", 0, kItemKinds - 1)),
            ctx.form.integer("abp", 0, 1) == 1};
}

int& statOf(Stats& s, int index)
{
    switch (index) {
    case 0:
        return s.atk;
    case 1:
        return s.def;
    case 2:
        return s.spd;
    case 3:
        return s.luk;
    default:
        return s.hp;
    }
}

int statOf(const Stats& s, int index)
{
    return statOf(const_cast<Stats&>(s), index);
}

// Added stats never exceed what the piece's level allows (a level lost also lowers the ceiling).
void capAdded(Item& item, const GameData& data, int kind)
{
    const Stats& max = data.level(kind, item.level).addedMax;
    for (int s = 0; s < 5; ++s)
        statOf(item.added, s) = std::min(statOf(item.added, s), statOf(max, s));
}

// Raises `count` different stats that still have room, each by 1 … a quarter of its ceiling.
void raiseStats(RequestContext& ctx, Item& item, int kind, int count)
{
    const Stats& max = ctx.data.level(kind, item.level).addedMax;
    std::vector<int> open;
    for (int s = 0; s < 5; ++s)
        if (statOf(item.added, s) < statOf(max, s))
            open.push_back(s);
    std::shuffle(open.begin(), open.end(), ctx.random);
    for (int i = 0; i < count && i < static_cast<int>(open.size()); ++i) {
        int s = open[static_cast<std::size_t>(i)];
        int ceiling = statOf(max, s);
        statOf(item.added, s) =
            std::min(ceiling, statOf(item.added, s) + ctx.randomInt(1, std::max(1, ceiling / 4)));
    }
}

void writeReply(JsonWriter& out, const char* object, int success, const Player& me, int count, int extraValue,
                const char* extraKey)
{
    out.Key(object);
    out.StartObject();
    writeInt(out, "success", success);
    writeInt(out, "coin", me.coin);
    if (count >= 0)
        writeInt(out, "count", count);
    if (extraKey)
        writeInt(out, extraKey, extraValue);
    out.EndObject();
}

// Shared refusals of upgrade and enchant, in the order the player can fix them; paying is the last
// (Player::spendCoin decides whether the gold is enough, and spends it when it is).
int refusal(Player& me, const Item& item, bool atBest, bool protect, int price, const char* reason)
{
    if (item.level <= 0)
        return kNotOwned;
    if (atBest)
        return kAtBest;
    if (protect && me.abpotion <= 0)
        return kNoTicket;
    if (!me.spendCoin(price, reason))
        return kShortOfGold;
    return 0;
}

} // namespace

int ruleUpgrade(RequestContext& ctx, JsonWriter& out)
{
    Attempt attempt = readAttempt(ctx);
    Player& me = ctx.me();
    Item& item = me.items[static_cast<std::size_t>(attempt.kind)];
    const int maxLevel = ctx.data.maxLevel(attempt.kind);
    const int price = item.level > 0 ? ctx.data.level(attempt.kind, item.level).priceEnforce : 0;
    if (int refused = refusal(me, item, item.level >= maxLevel, attempt.protect, price, "upgrade")) {
        writeReply(out, "upgrade", refused, me, me.upgraded, item.level, "level");
        return kOk;
    }
    const UpgradeOdds& odds = ctx.data.upgradeOdds(item.level);
    int roll = ctx.randomInt(0, 999);
    int outcome = kKept;
    int newLevel = item.level;
    if ((roll -= odds.success) < 0) {
        outcome = kSuccess, newLevel = item.level + 1;
    } else if ((roll -= odds.great) < 0) {
        outcome = kGreat, newLevel = item.level + 2;
    } else if ((roll -= odds.greater) < 0) {
        outcome = kGreater, newLevel = item.level + 3;
    } else if ((roll -= odds.down) < 0) {
        outcome = kLost, newLevel = std::max(1, item.level - 1);
    } else if ((roll -= odds.reset) < 0) {
        outcome = kLostMore, newLevel = 1;
    }
    if ((outcome == kLost || outcome == kLostMore) && attempt.protect) {
        // The ticket is spent only when it actually saves the piece.
        me.abpotion -= 1;
        outcome = kKept, newLevel = item.level;
    }
    if (outcome == kLostMore) {
        item.enchant = 0;
        item.added = Stats{};
        item.attribute = 0;
    }
    item.level = std::min(newLevel, maxLevel);
    capAdded(item, ctx.data, attempt.kind);
    item.dirty = true;
    addCounter(me.upgraded, 1);
    addCounter(outcome >= kSuccess ? me.successed : me.failured, 1);
    writeReply(out, "upgrade", outcome, me, me.upgraded, item.level, "level");
    return kOk;
}

int ruleEnchant(RequestContext& ctx, JsonWriter& out)
{
    Attempt attempt = readAttempt(ctx);
    Player& me = ctx.me();
    Item& item = me.items[static_cast<std::size_t>(attempt.kind)];
    const int price = item.level > 0 ? ctx.data.level(attempt.kind, item.level).priceEnchant : 0;
    if (int refused =
            refusal(me, item, item.enchant >= ctx.data.maxEnchant(), attempt.protect, price, "enchant")) {
        writeReply(out, "enchant", refused, me, me.enchanted, item.enchant, "enchantvalue");
        return kOk;
    }
    const EnchantOdds& odds = ctx.data.enchantOdds(item.enchant);
    int roll = ctx.randomInt(0, 999);
    int outcome = kKept;
    if ((roll -= odds.success) < 0) {
        outcome = kSuccess;
        raiseStats(ctx, item, attempt.kind, 1);
        item.enchant += 1;
    } else if ((roll -= odds.great) < 0) {
        outcome = kGreat;
        raiseStats(ctx, item, attempt.kind, 2);
        if (item.attribute == 0)
            item.attribute = ctx.randomInt(1, 6);
        item.enchant += 1;
    } else if ((roll -= odds.greater) < 0) {
        outcome = kGreater;
        raiseStats(ctx, item, attempt.kind, 3);
        item.attribute = ctx.randomInt(1, 6);
        item.enchant = std::min(ctx.data.maxEnchant(), item.enchant + 2);
    } else if ((roll -= odds.lose) < 0) {
        if (attempt.protect) {
            me.abpotion -= 1;
        } else {
            outcome = item.attribute != 0 ? kLostMore : kLost;
            item.added = Stats{};
            item.attribute = 0;
            item.enchant = 0;
        }
    }
    item.dirty = true;
    addCounter(me.enchanted, 1);
    writeReply(out, "enchant", outcome, me, me.enchanted, item.enchant, "enchantvalue");
    return kOk;
}

int ruleBuyEquip(RequestContext& ctx, JsonWriter& out)
{
    int kind = static_cast<int>(ctx.form.integer("type", 0, kItemKinds - 1));
    Player& me = ctx.me();
    Item& item = me.items[static_cast<std::size_t>(kind)];
    int price = ctx.data.kind(kind).price;
    int success = 0;
    if (item.level > 0)
        success = kAtBest;
    else if (!me.spendCoin(price, "buyequip"))
        success = kShortOfGold;
    else
        item = Item{1, 0, Stats{}, 0, true};
    writeReply(out, "buyequip", success, me, -1, 0, nullptr);
    return kOk;
}

} // namespace anvilserver
