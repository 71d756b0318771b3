#include "RankingRules.h"

#include "Database.h"
#include "HeroStats.h"
#include "PercentCodec.h"
#include "Player.h"
#include "RequestContext.h"
#include "ResultCodes.h"

namespace anvilserver {
namespace {

// The column texts are fixed here, never taken from a request.
struct Board
{
    const char* key;
    const char* rankSql; // players strictly ahead of ?1 (the score), among those who count
    const char* topSql;  // the ten best
};

const Board kPower{
    "power", "SELECT count(*) FROM players WHERE power > ?1",
    "SELECT name, mpid, grade, power FROM players WHERE power > 0 ORDER BY power DESC, id LIMIT 10"};
const Board kStage{
    "stage", "SELECT count(*) FROM players WHERE stage > ?1",
    "SELECT name, mpid, grade, stage FROM players WHERE stage > 0 ORDER BY stage DESC, id LIMIT 10"};
const Board kTotal{
    "total", "SELECT count(*) FROM players WHERE mp_win > ?1",
    "SELECT name, mpid, grade, mp_win FROM players WHERE mp_win > 0 ORDER BY mp_win DESC, id LIMIT 10"};
const char* kWeeklyRank = "SELECT count(*) FROM players WHERE weekly_week = ?2 AND weekly_score > ?1";

// A score of 0 is unranked (rank 0); otherwise 1 + the number of players ahead.
int rankOf(Database& db, const char* sql, std::int64_t score, int week = -1)
{
    if (score <= 0)
        return 0;
    auto q = db.query(sql);
    q.bind(1, score);
    if (week >= 0)
        q.bind(2, week);
    return q.next() ? static_cast<int>(q.integer(0)) + 1 : 0;
}

void writeBoard(RequestContext& ctx, JsonWriter& out, const Board& board, std::int64_t myScore)
{
    writeInt(out, (std::string("myrank_") + board.key).c_str(), rankOf(ctx.db, board.rankSql, myScore));
    writeInt(out, (std::string("myscore_") + board.key).c_str(), myScore);
    out.Key(board.key);
    out.StartArray();
    auto q = ctx.db.query(board.topSql);
    int rank = 0;
    while (q.next()) {
        std::string name = q.text(0);
        out.StartObject();
        writeInt(out, "rank", ++rank);
        writeText(out, "name", name.empty() ? "Lord " + q.text(1) : name);
        writeInt(out, "grade", q.integer(2));
        writeInt(out, "score", q.integer(3));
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
    writeInt(out, "myrank_power", rankOf(ctx.db, kPower.rankSql, power));
    writeInt(out, "myscore_power", power);
    writeInt(out, "myrank_weekly", rankOf(ctx.db, kWeeklyRank, me.weeklyScore, me.weeklyWeek));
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
    writeBoard(ctx, out, kPower, computeHeroStats(me, ctx.data).power);
    writeBoard(ctx, out, kStage, me.stage);
    writeBoard(ctx, out, kTotal, me.mpWin);
    auto notice = ctx.db.query("SELECT id, text_en, text_kr FROM notices ORDER BY id DESC LIMIT 1");
    if (notice.next()) {
        writeText(out, "notice", percentEncode(notice.text(language == "kr" ? 2 : 1)));
        me.noticeSeen = notice.integer(0); // the notice tab has been shown
    } else {
        writeText(out, "notice", "");
    }
    out.EndObject();
    return kOk;
}

} // namespace anvilserver
