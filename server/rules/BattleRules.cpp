#include "BattleRules.h"

#include "BattleArithmetic.h"
#include "HeroStats.h"
#include "PlayerDocument.h"
#include "PlayerStore.h"
#include "ReportCredit.h"
#include "RequestContext.h"
#include "ResultCodes.h"
#include "Scramble.h"
#include "ServerConfig.h"

#include <cmath>
#include <cstdio>

namespace anvilserver {
namespace {

using Fight = StoredFight;

void writeBattle(RequestContext& ctx, JsonWriter& out, const Fight& fight, bool opening)
{
    const Player& me = ctx.me();
    const Dungeon& d = ctx.data.dungeons()[static_cast<std::size_t>(fight.dungeon)];
    const int length = static_cast<int>(d.waves.size());
    const Enemy& enemy = d.waves[static_cast<std::size_t>(std::min(fight.wave, length) - 1)];
    const HeroStats hero = computeHeroStats(me, ctx.data);
    const int advantage = ctx.data.advantage(hero.attribute, enemy.attribute);
    out.Key("battle");
    out.StartObject();
    writeInt(out, "version", 2);
    writeInt(out, "battled", me.battled);
    writeInt(out, "battletime", me.battleTime);
    writeText(out, "dname", d.name);
    writeText(out, "dnamekr", d.namekr);
    writeInt(out, "dlength", length);
    writeInt(out, "dprogress", fight.wave);
    writeInt(out, "reward_coin", d.rewardCoin);
    writeInt(out, "reward_abp", d.rewardAbp);
    writeInt(out, "reward_ticket", d.rewardTicket);
    writeInt(out, "reward_life", d.rewardLife);
    writeInt(out, "openscript", opening ? d.openScript : 0);
    writeInt(out, "closescript", fight.wave > length ? d.closeScript : 0);
    writeText(out, "name", enemy.name);
    writeText(out, "namekr", enemy.namekr);
    writeInt(out, "attribute", enemy.attribute);
    writeInt(out, "icon", enemy.icon);
    writeInt(out, "enemy_coin", enemy.coin);
    writeInt(out, "enemy_def", enemy.def);
    writeInt(out, "enemy_hp", enemy.hp);
    writeInt(out, "enemy_nowhp", std::max<std::int64_t>(0, fight.enemyHp));
    writeInt(out, "enemy_attrdmg", advantage);
    writeInt(out, "enemy_attrvlu", advantage > 0 ? ctx.data.advantageValue() : 0);
    out.EndObject();
}

int startOrContinue(RequestContext& ctx, JsonWriter& out)
{
    Player& me = ctx.me();
    if (auto fight = ctx.players.fight(me.id); fight && fight->enemyHp > 0) {
        fight->lastReport = ctx.now; // the clock of the damage bound restarts with the fight
        ctx.players.saveFight(me.id, *fight);
        writeBattle(ctx, out, *fight, false);
        return kOk;
    }
    if (me.stage >= static_cast<int>(ctx.data.dungeons().size()))
        throw Refusal{kBattleAllCleared};
    if (me.hearts <= 0)
        throw Refusal{kBattleNoTicket};
    me.hearts -= 1;
    addCounter(me.battled, 1);
    Fight fight;
    fight.dungeon = currentDungeon(me, ctx.data);
    fight.enemyHp = ctx.data.dungeons()[static_cast<std::size_t>(fight.dungeon)].waves[0].hp;
    fight.lastReport = ctx.now;
    ctx.players.saveFight(me.id, fight);
    writeBattle(ctx, out, fight, true);
    return kOk;
}

void completeDungeon(RequestContext& ctx, Fight& fight)
{
    Player& me = ctx.me();
    const Dungeon& d = ctx.data.dungeons()[static_cast<std::size_t>(fight.dungeon)];
    me.gainCoin(d.rewardCoin, "dungeon", ctx.config.maxCoin);
    addCounter(me.abpotion, d.rewardAbp);
    addCounter(me.rouletteTicket, d.rewardTicket);
    addCounter(me.hearts, d.rewardLife);
    addCounter(me.cleared, 1);
    if (fight.dungeon == me.stage)
        addCounter(me.stage, 1);
    // The next dungeon may follow at once: the dungeon-complete dialog's OK asks for it.
    me.battleTime = ctx.now;
    ctx.players.endFight(me.id);
}

int report(RequestContext& ctx, JsonWriter& out)
{
    const Form& f = ctx.form;
    const int hit = static_cast<int>(f.optionalInteger("hit", 1, 1000000).value_or(0));
    const int dmg = static_cast<int>(f.optionalInteger("dmg", 1, INT32_MAX).value_or(0));
    const int earned = static_cast<int>(f.optionalInteger("earned", 1, INT32_MAX).value_or(0));
    const std::string check = f.bytes("check", 256);
    Player& me = ctx.me();
    if (scrambleWithKey16(check, ctx.config.scrambleKey16) !=
        battleCheckText(ctx.config, me.id, hit, dmg, earned))
        throw Refusal{kBattleReportRefused};
    auto fight = ctx.players.fight(me.id);
    if (!fight || fight->enemyHp <= 0)
        throw Refusal{kBattleReportRefused};

    const Dungeon& d = ctx.data.dungeons()[static_cast<std::size_t>(fight->dungeon)];
    const Enemy& enemy = d.waves[static_cast<std::size_t>(fight->wave - 1)];
    const HeroStats hero = computeHeroStats(me, ctx.data);
    const int advantage = ctx.data.advantage(hero.attribute, enemy.attribute);
    const double autoRate = (hero.base.spd + hero.added.spd - 1) * 0.01 + 0.01;
    const ReportLimits limits{maxDamagePerHit(hero, enemy.def, advantage, ctx.data.advantageValue()),
                              minDamagePerHit(hero, enemy.def, advantage),
                              ctx.config.tapsPerSecond +
                                  static_cast<std::int64_t>(std::ceil(std::max(0.0, autoRate))),
                              ctx.config.slackSeconds,
                              ctx.config.slackHits,
                              ctx.config.reportElapsedCeilingSeconds};
    const ReportClaim claim{hit, dmg, earned};
    const ReportCredit credit =
        creditReport(claim, {fight->enemyHp, enemy.hp, enemy.coin, ctx.now - fight->lastReport}, limits);
    if (credit.refused)
        throw Refusal{kBattleReportRefused};
    // The same report again (the check text carries no sequence): answered with the fight as it stands.
    if (!ctx.players.recordCreditedReport(me.id, reportKey(claim))) {
        writeBattle(ctx, out, *fight, false);
        return kOk;
    }
    me.gainCoin(credit.gold, "battle", ctx.config.maxCoin);
    addCounter(me.weeklyScore, credit.gold);
    fight->enemyHp -= credit.damage;
    fight->lastReport = ctx.now;
    if (fight->enemyHp > 0) {
        ctx.players.saveFight(me.id, *fight);
        writeBattle(ctx, out, *fight, false);
        return kOk;
    }
    fight->wave += 1;
    if (fight->wave > static_cast<int>(d.waves.size())) {
        completeDungeon(ctx, *fight);
        fight->enemyHp = 0;
        writeBattle(ctx, out, *fight, false);
        return kOk;
    }
    fight->enemyHp = d.waves[static_cast<std::size_t>(fight->wave - 1)].hp;
    ctx.players.saveFight(me.id, *fight);
    writeBattle(ctx, out, *fight, false);
    return kOk;
}

} // namespace

std::string battleCheckText(const ServerConfig& config, std::int64_t userIdx, int hit, int dmg, int earned)
{
    const std::int32_t user = BattleArithmetic::wrap(userIdx);
    return BattleArithmetic::reportCheckText(
        user, hit, dmg, earned,
        BattleArithmetic::reportCheckValue(hit, dmg, user, config.checkM, config.checkQ1, config.checkQ2));
}

std::int64_t maxDamagePerHit(const HeroStats& hero, int enemyDef, int advantage, int advantageValue)
{
    return BattleArithmetic::maxHitDamage(attackValue(hero), enemyDef, advantage, advantageValue);
}

std::int64_t minDamagePerHit(const HeroStats& hero, int enemyDef, int advantage)
{
    // The flat bonus only comes with a positive advantage, and only adds: the least hit has none.
    return BattleArithmetic::minHitDamage(attackValue(hero), enemyDef, advantage, 0);
}

} // namespace anvilserver

namespace anvilserver {

int ruleBattle(RequestContext& ctx, JsonWriter& out)
{
    const Form& f = ctx.form;
    // An empty report carries only the common fields, exactly like a start: continuing the fight in
    // progress is the right answer to both.
    if (f.has("hit") || f.has("dmg") || f.has("earned") || f.has("check"))
        return report(ctx, out);
    return startOrContinue(ctx, out);
}

} // namespace anvilserver
