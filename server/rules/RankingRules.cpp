#include "RankingRules.h"

#include "HeroStats.h"
#include "PercentCodec.h"
#include "Player.h"
#include "PlayerStore.h"
#include "RequestContext.h"
#include "ResultCodes.h"

namespace anvilserver {
namespace {

// A score of 0 is unranked (rank 0); otherwise 1 + the number of players ahead.
int rankOf(std::int64_t score, const auto& playersAhead)
{
    return score <= 0 ? 0 : playersAhead() + 1;
}

void writeBoard(RequestContext& ctx, JsonWriter& out, const char* key, Board board, std::int64_t myScore)
{
    writeInt(out, (std::string("myrank_") + key).c_str(),
             rankOf(myScore, [&] { return ctx.players.playersAhead(board, myScore, ctx.me().id); }));
    writeInt(out, (std::string("myscore_") + key).c_str(), myScore);
    out.Key(key);
    out.StartArray();
    int rank = 0;
    for (const BoardRow& row : ctx.players.topTen(board)) {
        out.StartObject();
        writeInt(out, "rank", ++rank);
        writeText(out, "name", row.name.empty() ? "Lord " + row.mpid : row.name);
        writeInt(out, "grade", row.grade);
        writeInt(out, "score", row.score);
        out.EndObject();
    }
    out.EndArray();
}

} // namespace

int ruleRankSummary(RequestContext& ctx, JsonWriter& out)
{
    Player& me = ctx.me();
    ctx.withDocument = false;
    int power = computeHeroStats(me, ctx.data).power;
    out.Key("ranking");
    out.StartObject();
    writeInt(out, "myrank_power",
             rankOf(power, [&] { return ctx.players.playersAhead(Board::Power, power, me.id); }));
    writeInt(out, "myscore_power", power);
    writeInt(out, "myrank_weekly", rankOf(me.weeklyScore, [&] {
                 return ctx.players.weeklyPlayersAhead(me.weeklyScore, me.weeklyWeek, me.id);
             }));
    writeInt(out, "myscore_weekly", me.weeklyScore);
    out.EndObject();
    return kOk;
}

int ruleRankings(RequestContext& ctx, JsonWriter& out)
{
    std::string language = ctx.form.text("language", 2);
    if (language != "kr" && language != "en")
        throw Refusal{kBadInput};
    Player& me = ctx.me();
    ctx.withDocument = false;
    out.Key("ranking");
    out.StartObject();
    writeBoard(ctx, out, "power", Board::Power, computeHeroStats(me, ctx.data).power);
    writeBoard(ctx, out, "stage", Board::Stage, me.stage);
    writeBoard(ctx, out, "total", Board::MultiplayWins, me.mpWin);
    if (auto notice = ctx.players.latestNotice()) {
        writeText(out, "notice", percentEncode(language == "kr" ? notice->textKr : notice->textEn));
        me.noticeSeen = notice->id; // the notice tab has been shown
    } else {
        writeText(out, "notice", "");
    }
    out.EndObject();
    return kOk;
}

} // namespace anvilserver
