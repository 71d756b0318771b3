#include "RouletteRules.h"

#include "GameData.h"
#include "RequestContext.h"
#include "ResultCodes.h"
#include "ServerConfig.h"

namespace anvilserver {

int ruleBuyPockets(RequestContext& ctx, JsonWriter&)
{
    const int pockets = static_cast<int>(ctx.form.integer("tcount", 1, 1000));
    const int price = static_cast<int>(ctx.form.integer("price", 0, 100000000));
    const RoulettePack* pack = nullptr;
    for (const auto& p : ctx.data.roulettePacks())
        if (p.pockets == pockets && p.price == price)
            pack = &p;
    if (!pack)
        throw Refusal{kRouletteNoPack};
    if (!ctx.me().spendCoin(pack->price, "pockets"))
        throw Refusal{kRouletteNoGold};
    addCounter(ctx.me().rouletteTicket, pack->pockets);
    return kOk;
}

int ruleSpin(RequestContext& ctx, JsonWriter& out)
{
    if (ctx.form.integer("price", 0, 0) != 0)
        throw Refusal{kBadInput};
    Player& me = ctx.me();
    if (me.rouletteTicket <= 0)
        throw Refusal{kRouletteNoPockets};
    me.rouletteTicket -= 1;
    addCounter(me.rouletteTotal, 1);
    std::int64_t roll = ctx.randomBelow(ctx.data.rouletteWeightTotal());
    const RoulettePrize* prize = &ctx.data.roulettePrizes().back();
    for (const auto& p : ctx.data.roulettePrizes()) {
        if (roll < p.weight) {
            prize = &p;
            break;
        }
        roll -= p.weight;
    }
    me.gainCoin(prize->gold, "roulette", ctx.config.maxCoin);
    addCounter(me.rouletteTicket, prize->pockets);
    addCounter(me.abpotion, prize->abpotion);
    addCounter(me.hearts, prize->life);
    out.Key("roulette");
    out.StartObject();
    writeInt(out, "rresult", prize->result);
    writeInt(out, "gticket", prize->pockets);
    writeInt(out, "gabpotion", prize->abpotion);
    writeInt(out, "glife", prize->life);
    writeInt(out, "gcoin", prize->gold);
    out.EndObject();
    return kOk;
}

} // namespace anvilserver
