#include "PlayerDocument.h"

#include "HeroStats.h"
#include "Player.h"
#include "ServerConfig.h"

#include <algorithm>

namespace anvilserver {
namespace {

void writeItem(JsonWriter& out, int kind, const Item& item, const GameData& data)
{
    out.StartObject();
    writeInt(out, "type", kind);
    const ItemKind& k = data.kind(kind);
    if (item.level <= 0) {
        // A piece the hero does not own: the client shows the lock (negative icon) and
        // offers it for sale at "price_enforce" when its level is negative.
        writeInt(out, "level", -1);
        writeText(out, "name", "Empty");
        writeText(out, "namekr", "없음");
        writeInt(out, "icon", -1);
        for (const char* key : {"atk", "def", "spd", "luk", "hp", "attribute", "atkAdded", "defAdded",
                                "spdAdded", "lukAdded", "hpAdded", "atkAddedMax", "defAddedMax",
                                "spdAddedMax", "lukAddedMax", "hpAddedMax", "price_enchant"})
            writeInt(out, key, 0);
        writeInt(out, "price_enforce", k.price);
        writeInt(out, "price", k.price);
        out.EndObject();
        return;
    }
    writeInt(out, "level", item.level);
    const ItemLevel& level = data.level(kind, item.level);
    writeText(out, "name", level.name);
    writeText(out, "namekr", level.namekr);
    writeInt(out, "icon", level.icon);
    writeInt(out, "price", k.price);
    writeInt(out, "price_enforce", level.priceEnforce);
    writeInt(out, "price_enchant", level.priceEnchant);
    writeInt(out, "atk", level.base.atk);
    writeInt(out, "def", level.base.def);
    writeInt(out, "spd", level.base.spd);
    writeInt(out, "luk", level.base.luk);
    writeInt(out, "hp", level.base.hp);
    writeInt(out, "attribute", item.attribute);
    writeInt(out, "atkAdded", item.added.atk);
    writeInt(out, "defAdded", item.added.def);
    writeInt(out, "spdAdded", item.added.spd);
    writeInt(out, "lukAdded", item.added.luk);
    writeInt(out, "hpAdded", item.added.hp);
    writeInt(out, "atkAddedMax", level.addedMax.atk);
    writeInt(out, "defAddedMax", level.addedMax.def);
    writeInt(out, "spdAddedMax", level.addedMax.spd);
    writeInt(out, "lukAddedMax", level.addedMax.luk);
    writeInt(out, "hpAddedMax", level.addedMax.hp);
    out.EndObject();
}

} // namespace

int currentDungeon(const Player& player, const GameData& data)
{
    return std::clamp(player.stage, 0, static_cast<int>(data.dungeons().size()) - 1);
}

void writePlayerDocument(JsonWriter& out, const Player& p, const GameData& data, const ServerConfig& config,
                         const DocumentExtras& extras)
{
    const HeroStats hero = computeHeroStats(p, data);
    const Dungeon& dungeon = data.dungeons()[static_cast<std::size_t>(currentDungeon(p, data))];
    out.Key("UserData");
    out.StartObject();
    writeInt(out, "version", config.documentVersion);
    writeInt(out, "verm", config.clientVersion[0]);
    writeInt(out, "vern", config.clientVersion[1]);
    writeInt(out, "verb", config.clientVersion[2]);
    writeInt(out, "useridx", p.id);
    writeText(out, "guestid", p.guestId);
    writeText(out, "userid", p.userId);
    writeText(out, "username", p.name);
    writeText(out, "mpid", p.mpid);
    writeInt(out, "savedtime", p.saved);
    out.Key("push_enable");
    out.Bool(p.pushEnabled);
    out.Key("is_done_tutorial");
    out.Bool(p.tutorialDone);
    writeInt(out, "weekly_score", p.weeklyScore);
    writeInt(out, "heart_count", p.hearts);
    writeInt(out, "heart_count_max", config.heartMax);
    writeInt(out, "heart_changed", p.heartChanged);
    writeInt(out, "heart_term", config.heartTermSeconds);
    writeInt(out, "mojise_need", p.installRewarded ? 0 : 1);
    writeInt(out, "mojise_time", 0);
    writeInt(out, "multiplay_total", p.mpTotal);
    writeInt(out, "multiplay_win", p.mpWin);
    writeInt(out, "multiplay_lose", p.mpLose);
    out.Key("multiplay_winrate");
    out.Double(p.mpTotal > 0 ? 100.0 * p.mpWin / p.mpTotal : 0.0);
    writeInt(out, "mpitem_price", config.mpItemPrices[1]);
    writeInt(out, "mpitem2_price", config.mpItemPrices[2]);
    writeInt(out, "cacheBaseAtk", hero.base.atk);
    writeInt(out, "cacheBaseDef", hero.base.def);
    writeInt(out, "cacheBaseSpd", hero.base.spd);
    writeInt(out, "cacheBaseLuk", hero.base.luk);
    writeInt(out, "cacheBaseHp", hero.base.hp);
    writeInt(out, "cacheAddedAtk", hero.added.atk);
    writeInt(out, "cacheAddedDef", hero.added.def);
    writeInt(out, "cacheAddedSpd", hero.added.spd);
    writeInt(out, "cacheAddedLuk", hero.added.luk);
    writeInt(out, "cacheAddedHp", hero.added.hp);
    writeInt(out, "cacheAttr", hero.attribute);
    writeInt(out, "cacheGrade", hero.grade);
    writeInt(out, "cacheStage", p.stage);
    writeInt(out, "unreadMessage", extras.unreadMail);
    writeInt(out, "nowtime", extras.now);
    writeInt(out, "coin", p.coin);
    writeInt(out, "usedcoin", p.usedCoin);
    writeInt(out, "ruby", p.ruby);
    writeInt(out, "cleared", p.cleared);
    writeInt(out, "battled", p.battled);
    writeInt(out, "battletime", p.battleTime);
    writeText(out, "lastdname", dungeon.name);
    writeText(out, "lastdnamekr", dungeon.namekr);
    writeInt(out, "lastdattr", dungeon.attribute);
    writeInt(out, "upgraded", p.upgraded);
    writeInt(out, "successed", p.successed);
    writeInt(out, "failured", p.failured);
    writeInt(out, "fieldidx", 0);
    writeInt(out, "fieldtime", 0);
    writeInt(out, "fieldnext", 0);
    writeInt(out, "facebook", 0);
    writeInt(out, "googleplus", 0);
    writeInt(out, "playstore", 0);
    out.Key("notice");
    out.Bool(extras.noticePending);
    writeInt(out, "abpotion", p.abpotion);
    writeInt(out, "rouletteticket", p.rouletteTicket);
    writeInt(out, "roulettetotal", p.rouletteTotal);
    out.Key("Items");
    out.StartArray();
    for (int kind = 0; kind < kItemKinds; ++kind)
        writeItem(out, kind, p.items[static_cast<std::size_t>(kind)], data);
    out.EndArray();
    out.EndObject();
}

} // namespace anvilserver
