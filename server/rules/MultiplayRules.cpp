#include "MultiplayRules.h"

#include "BattleArithmetic.h"
#include "HeroStats.h"
#include "MultiplayRewards.h"
#include "PlayerStore.h"
#include "RequestContext.h"
#include "ResultCodes.h"
#include "Scramble.h"
#include "ServerConfig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>

namespace anvilserver {
namespace {

constexpr int kMaxPlayers = 4;

using Game = MultiplayGame;
using Seat = MultiplaySeat;

Game loadGame(RequestContext& ctx)
{
    auto game = ctx.players.game(ctx.form.integer("gameid", 1, INT32_MAX));
    if (!game)
        throw Refusal{kMultiplayNoGame};
    return *game;
}

// A game runs from its creation until it is judged, or until it is abandoned: not started within the
// check-in wait and the end window, or not ended within the end window after its time.
std::int64_t gameOver(const RequestContext& ctx, const Game& game)
{
    return game.started + ctx.config.mpReadySeconds + ctx.config.mpGameSeconds;
}

bool abandoned(const RequestContext& ctx, const Game& game)
{
    const std::int64_t deadline =
        game.started ? gameOver(ctx, game) : game.created + ctx.config.mpCheckinTimeoutSeconds;
    return ctx.now > deadline + ctx.config.mpEndWindowSeconds;
}

// A player is held by a game only once they checked in (a master by creating it): naming someone in a
// create does not keep them from their own play. `except` is a game that does not count.
bool inRunningGame(RequestContext& ctx, std::int64_t playerId, std::int64_t except = 0)
{
    for (const Game& game : ctx.players.checkedInGamesOf(playerId))
        if (game.id != except && !abandoned(ctx, game))
            return true;
    return false;
}

int affordableItem(const RequestContext& ctx, const Player& player, int item)
{
    return player.coin >= ctx.config.mpItemPrices[static_cast<std::size_t>(item)] ? item : 0;
}

void writeDefault(RequestContext& ctx)
{
    ctx.withDocument = false;
}

int create(RequestContext& ctx, JsonWriter& out)
{
    writeDefault(ctx);
    Player& me = ctx.me();
    std::vector<Seat> seats;
    bool masterSeated = false;
    for (int k = 1; k <= kMaxPlayers; ++k) {
        auto mpid = ctx.form.optionalText("u" + std::to_string(k) + "mid", 20);
        if (!mpid)
            continue;
        auto player = ctx.players.byMpid(*mpid);
        if (!player)
            throw Refusal{kBadInput};
        for (const Seat& s : seats)
            if (s.playerId == player->id)
                throw Refusal{kBadInput};
        if (inRunningGame(ctx, player->id))
            throw Refusal{kMultiplayBusy};
        seats.push_back({k, player->id, 0, player->id == me.id, 0, false});
        masterSeated |= player->id == me.id;
    }
    if (!masterSeated || seats.size() < 2)
        throw Refusal{kBadInput};
    int item = affordableItem(ctx, me, static_cast<int>(ctx.form.integer("itemuse", 0, 2)));
    int monster = ctx.randomInt(0, static_cast<int>(ctx.config.mpMonsters.size()) - 1);
    std::int64_t gameId = ctx.players.createGame(me.id, monster, ctx.now);
    for (Seat& s : seats) {
        s.item = s.checkedIn ? item : 0;
        ctx.players.addSeat(gameId, s);
    }
    const auto& m = ctx.config.mpMonsters[static_cast<std::size_t>(monster)];
    writeInt(out, "gameid", gameId);
    writeInt(out, "mobattr", m.attribute);
    writeInt(out, "mobimg", m.image);
    return kOk;
}

int checkIn(RequestContext& ctx, JsonWriter& out)
{
    writeDefault(ctx);
    Game game = loadGame(ctx);
    int wanted = static_cast<int>(ctx.form.integer("itemuse", 0, 2));
    if (game.judged || game.started)
        throw Refusal{kMultiplayNoGame};
    // A seat not taken by the check-in deadline is given up: the game starts without that player.
    if (ctx.now >= game.created + ctx.config.mpCheckinTimeoutSeconds)
        throw Refusal{kMultiplayNoGame};
    if (inRunningGame(ctx, ctx.me().id, game.id))
        throw Refusal{kMultiplayBusy};
    int item = affordableItem(ctx, ctx.me(), wanted);
    if (!ctx.players.checkIn(game.id, ctx.me().id, item))
        throw Refusal{kMultiplayNoGame};
    writeInt(out, "useitem", item);
    return kOk;
}

int checkResult(RequestContext& ctx, JsonWriter& out)
{
    writeDefault(ctx);
    Game game = loadGame(ctx);
    if (game.masterId != ctx.me().id || game.judged || abandoned(ctx, game))
        throw Refusal{kMultiplayNoGame};
    if (!game.started) {
        auto seats = ctx.players.seats(game.id);
        bool everyone = std::all_of(seats.begin(), seats.end(), [](const Seat& s) { return s.checkedIn; });
        // Players who never check in are left out once the wait is over.
        if (!everyone && ctx.now < game.created + ctx.config.mpCheckinTimeoutSeconds)
            return kMultiplayNotReady;
        ctx.players.startGame(game.id, ctx.now);
    }
    writeInt(out, "ready", ctx.config.mpReadySeconds);
    writeInt(out, "gamelen", ctx.config.mpGameSeconds);
    return kOk;
}

// The most damage the player of `seat` can have dealt in this game: the game's length, their own speed,
// element and booster, and whether they were the strongest of the room (every device counts itself the
// strongest when no one seated has a higher grade).
std::int64_t damageBound(RequestContext& ctx, const Game& game, const Seat& seat,
                         const std::vector<Seat>& seats, const std::function<Player&(std::int64_t)>& playerOf)
{
    const HeroStats hero = computeHeroStats(playerOf(seat.playerId), ctx.data);
    bool strongest = true;
    for (const Seat& other : seats)
        strongest &= computeHeroStats(playerOf(other.playerId), ctx.data).grade <= hero.grade;
    const double autoRate = std::max(0.0, (hero.base.spd + hero.added.spd - 1) * 0.01 + 0.01);
    const int monster = ctx.config.mpMonsters[static_cast<std::size_t>(game.monster)].attribute;
    return multiplayDamageBound(ctx.config.mpGameSeconds,
                                ctx.config.tapsPerSecond + static_cast<std::int64_t>(std::ceil(autoRate)),
                                ctx.config.slackSeconds, ctx.config.slackHits,
                                maxMultiplayHit(hero.attribute, monster, seat.item, strongest));
}

// What the winner of `seat` is paid of `reward` today, within the daily caps.
std::int64_t rewardDue(RequestContext& ctx, const Seat& seat, const std::vector<Seat*>& played, int reward)
{
    const std::int64_t since = dayStart(ctx.now);
    std::vector<std::int64_t> pairs;
    for (const Seat* other : played)
        if (other->playerId != seat.playerId)
            pairs.push_back(ctx.players.multiplayPairPaid(seat.playerId, other->playerId, since));
    return rewardWithinCaps(reward, ctx.players.multiplayPaid(seat.playerId, since), pairs,
                            {ctx.config.mpDailyRewardCap, ctx.config.mpDailyPairRewardCap});
}

int end(RequestContext& ctx, JsonWriter& out)
{
    Game game = loadGame(ctx);
    Player& me = ctx.me();
    if (game.masterId != me.id || game.judged || !game.started || abandoned(ctx, game))
        throw Refusal{kMultiplayNoGame};
    if (ctx.now < gameOver(ctx, game) - ctx.config.mpClockToleranceSeconds)
        throw Refusal{kMultiplayTooEarly};
    auto seats = ctx.players.seats(game.id);
    std::deque<Player> others; // references to its players stay valid as it grows
    auto playerOf = [&](std::int64_t id) -> Player& {
        if (id == me.id)
            return me;
        for (Player& p : others)
            if (p.id == id)
                return p;
        others.push_back(*ctx.players.byId(id));
        return others.back();
    };
    // A player suspended since checking in plays no further part: no damage, no game, no reward.
    for (Seat& seat : seats)
        seat.checkedIn = seat.checkedIn && !ctx.players.suspension(seat.playerId);
    for (Seat& seat : seats) {
        std::string k = std::to_string(seat.slot);
        auto hit = ctx.form.optionalInteger("hit" + k, 0, INT32_MAX);
        auto dmg = ctx.form.optionalInteger("dmg" + k, 0, INT32_MAX);
        auto check =
            ctx.form.has("check" + k) ? std::optional(ctx.form.bytes("check" + k, 256)) : std::nullopt;
        if (!seat.checkedIn || !hit || !dmg || !check)
            continue;
        Player& player = playerOf(seat.playerId);
        std::int64_t mpidx = std::stoll(player.mpid);
        bool verified =
            scrambleWithKey16(*check, ctx.config.scrambleKey16) ==
            multiplayCheckText(ctx.config, game.id, mpidx, static_cast<int>(*hit), static_cast<int>(*dmg));
        // A verified claim beyond what the hero can deal is a forged report: the whole end is refused.
        if (verified && *dmg > damageBound(ctx, game, seat, seats, playerOf))
            throw Refusal{kBattleReportRefused};
        seat.damage = verified ? *dmg : 0;
    }
    std::vector<Seat*> ranked;
    for (Seat& s : seats)
        if (s.checkedIn)
            ranked.push_back(&s);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Seat* a, const Seat* b) { return a->damage > b->damage; });
    const int players = static_cast<int>(ranked.size());
    const int winners = std::max(1, players / 2);
    const int reward = ctx.config.mpReward + ctx.config.mpRewardPerExtraPlayer * std::max(0, players - 2);
    std::vector<std::int64_t> winnerIds;
    for (int i = 0; i < players; ++i) {
        Seat& seat = *ranked[static_cast<std::size_t>(i)];
        Player& player = playerOf(seat.playerId);
        seat.won = i < winners && seat.damage > 0 && players > 1;
        std::int64_t price = ctx.config.mpItemPrices[static_cast<std::size_t>(seat.item)];
        player.spendCoin(std::min(price, player.coin), "mpitem");
        addCounter(player.mpTotal, 1);
        if (seat.won) {
            addCounter(player.mpWin, 1);
            seat.paid =
                player.gainCoin(rewardDue(ctx, seat, ranked, reward), "multiplay", ctx.config.maxCoin);
            winnerIds.push_back(std::stoll(player.mpid));
        } else {
            addCounter(player.mpLose, 1);
        }
        ctx.players.recordSeatResult(game.id, seat);
    }
    for (Player& p : others)
        ctx.players.save(p, nullptr, ctx.now);
    ctx.players.judgeGame(game.id, reward);
    for (int w = 0; w < 3; ++w)
        writeInt(out, ("winner" + std::to_string(w + 1)).c_str(),
                 w < static_cast<int>(winnerIds.size()) ? winnerIds[static_cast<std::size_t>(w)] : 0);
    writeInt(out, "reward", reward);
    return kOk;
}

int close(RequestContext& ctx, JsonWriter&)
{
    Game game = loadGame(ctx);
    if (!ctx.players.closeSeat(game.id, ctx.me().id))
        throw Refusal{kMultiplayNoGame};
    // The reply always carries the player's document; before judging there is nothing to settle yet.
    return game.judged ? kOk : kMultiplayNotReady;
}

} // namespace

int maxMultiplayHit(int playerElement, int monsterElement, int item, bool strongest)
{
    return BattleArithmetic::maxMultiplayHitDamage(playerElement, monsterElement, item, strongest);
}

std::string multiplayCheckText(const ServerConfig& config, std::int64_t gameId, std::int64_t mpidx, int hit,
                               int dmg)
{
    return BattleArithmetic::endCheckText(hit, dmg,
                                          BattleArithmetic::endCheckValue(hit, dmg, gameId, mpidx,
                                                                          config.checkM, config.checkQ1,
                                                                          config.checkQ3));
}

int ruleMultiplay(RequestContext& ctx, JsonWriter& out)
{
    switch (ctx.form.integer("type", 0, 999)) {
    case 100:
        return create(ctx, out);
    case 200:
        return checkIn(ctx, out);
    case 120:
        return checkResult(ctx, out);
    case 130:
        return end(ctx, out);
    case 400:
        return close(ctx, out);
    default:
        throw Refusal{kBadInput};
    }
}

} // namespace anvilserver
