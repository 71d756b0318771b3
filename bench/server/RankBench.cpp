// Rank questions at a million players: the rank index against the SQL counts it replaces.
//   rank_bench DATABASE [PLAYERS]
// DATABASE is the path of a new SQLite file or the URI of an empty PostgreSQL database
// (bench/server/rank-bench.sh runs both). The players get random scores: power 1 … 200,000 (a tenth at 0),
// stage 0 … 30, multiplayer wins 0 … 500, a weekly score for half of them this week and for the rest last
// week. Every figure is the distribution of single calls (µs): p50, p99 and the slowest.
#include "Database.h"
#include "Datastore.h"
#include "GameData.h"
#include "PgConnection.h"
#include "RankIndex.h"
#include "ServerConfig.h"
#include "SqlPlayerStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace anvilserver;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWeek = 2900;

long rssKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

std::unique_ptr<SqlConnection> connect(const std::string& location)
{
    if (isPostgresUri(location))
        return std::make_unique<PgConnection>(location);
    return std::make_unique<Database>(location);
}

void execute(SqlConnection& db, const std::string& sql)
{
    static std::vector<std::string> texts; // a statement's text outlives the connection's cache of it
    texts.push_back(sql);
    db.query(texts.back().c_str()).run();
}

void fill(SqlConnection& db, bool postgres, int players)
{
    const std::string random = postgres ? "floor(random() * 1000000)::bigint" : "abs(random() % 1000000)";
    const std::string numbers =
        postgres ? "generate_series(1, " + std::to_string(players) + ") AS n(i)"
                 : "(WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
                       std::to_string(players) + ") SELECT i FROM s) AS n";
    // r is one random number a row, its digits spread over the scores.
    execute(db,
            "INSERT INTO players (guest_id, created, saved, mpid, power, stage, mp_win, weekly_score, "
            "weekly_week) SELECT 'bench-' || i, 0, 0, CAST(10000000 + i AS TEXT), "
            "CASE WHEN r % 10 = 0 THEN 0 ELSE 1 + r % 200000 END, r % 31, (r / 7) % 501, (r / 3) % 10000, " +
                std::to_string(kWeek) + " - (r / 11) % 2 FROM (SELECT i, " + random + " AS r FROM " +
                numbers + ") AS rows");
}

struct Figures
{
    double p50, p99, slowest;
};

Figures timeEach(int calls, const std::function<void(int)>& call)
{
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        const auto started = Clock::now();
        call(i);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back()};
}

void row(const char* what, const Figures& f)
{
    std::printf("| %s | %.1f | %.1f | %.1f |\n", what, f.p50, f.p99, f.slowest);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: rank_bench DATABASE [PLAYERS]\n");
        return 2;
    }
    const std::string location = argv[1];
    const int players = argc > 2 ? std::atoi(argv[2]) : 1'000'000;
    const bool postgres = isPostgresUri(location);
    const GameData data =
        GameData::load(loadServerConfig(std::string(ANVIL_DATA_DIR) + "/settings.json").dataDir);
    openDatastore(location, 1, data); // the schema, as the server makes it

    auto db = connect(location);
    auto started = Clock::now();
    fill(*db, postgres, players);
    execute(*db, postgres ? "VACUUM ANALYZE players" : "ANALYZE");
    std::printf("%s, %d players made in %.1f s\n\n", postgres ? "PostgreSQL" : "SQLite", players,
                std::chrono::duration<double>(Clock::now() - started).count());

    auto scanning = connect(location);
    // PostgreSQL's side of a build: the CPU time of the backend serving the scan, from /proc (the database
    // runs on this machine).
    auto backendTicks = [&]() -> long {
        if (!postgres)
            return 0;
        auto pid = scanning->query("SELECT pg_backend_pid()");
        pid.next();
        std::ifstream stat("/proc/" + std::to_string(pid.integer(0)) + "/stat");
        std::string field;
        long ticks = 0;
        for (int i = 1; stat >> field && i <= 15; ++i)
            if (i >= 14)
                ticks += std::stol(field);
        return ticks;
    };
    const long ticksBefore = backendTicks();
    const long rssBefore = rssKb();
    RankIndex index([&](const auto& each) { scanBoardScores(*scanning, each); }, std::chrono::hours(1));
    started = Clock::now();
    index.playersAhead(Board::Power, 0, 0);
    while (!index.playersAhead(Board::Power, 0, 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::printf("rank index made in %.2f s, the process grew by %ld MB",
                std::chrono::duration<double>(Clock::now() - started).count(), (rssKb() - rssBefore) / 1024);
    if (postgres)
        std::printf(", PostgreSQL spent %.2f s of CPU on it",
                    static_cast<double>(backendTicks() - ticksBefore) /
                        static_cast<double>(sysconf(_SC_CLK_TCK)));
    std::printf("\n\n");

    SqlPlayerStore store(*db, data, RowLocks::None, &index);
    SqlPlayerStore unindexed(*db, data); // counts in SQL, as before the index
    std::mt19937 random(7);
    auto score = [&](int top) { return std::uniform_int_distribution<int>(0, top)(random); };
    auto player = [&] { return std::uniform_int_distribution<std::int64_t>(1, players)(random); };
    constexpr int kCalls = 20000;
    std::printf("| question (µs a call) | p50 | p99 | slowest |\n|---|---|---|---|\n");
    row("power rank, index",
        timeEach(kCalls, [&](int) { store.playersAhead(Board::Power, score(200000), player()); }));
    row("stage rank, index",
        timeEach(kCalls, [&](int) { store.playersAhead(Board::Stage, score(30), player()); }));
    row("multiplayer wins rank, index",
        timeEach(kCalls, [&](int) { store.playersAhead(Board::MultiplayWins, score(500), player()); }));
    row("weekly rank, index",
        timeEach(kCalls, [&](int) { store.weeklyPlayersAhead(score(10000), kWeek, player()); }));
    row("both ranks of the main screen, index", timeEach(kCalls, [&](int) {
            const std::int64_t me = player();
            store.playersAhead(Board::Power, score(200000), me);
            store.weeklyPlayersAhead(score(10000), kWeek, me);
        }));
    for (Board board : {Board::Power, Board::Stage, Board::MultiplayWins})
        row(board == Board::Power   ? "power top ten, index and 10 rows by id"
            : board == Board::Stage ? "stage top ten, index and 10 rows by id"
                                    : "wins top ten, index and 10 rows by id",
            timeEach(2000, [&](int) { store.topTen(board); }));

    // The same questions in SQL, the way they were asked before (with the score indexes the table had then).
    execute(*db, "CREATE INDEX bench_power ON players(power DESC)");
    execute(*db, "CREATE INDEX bench_stage ON players(stage DESC)");
    execute(*db, postgres ? "VACUUM ANALYZE players" : "ANALYZE");
    row("power rank, SQL count, a player near the top (score 199,000)",
        timeEach(200, [&](int) { unindexed.playersAhead(Board::Power, 199000, 1); }));
    row("power rank, SQL count, in the middle (100,000)",
        timeEach(50, [&](int) { unindexed.playersAhead(Board::Power, 100000, 1); }));
    row("power rank, SQL count, near the bottom (1,000)",
        timeEach(20, [&](int) { unindexed.playersAhead(Board::Power, 1000, 1); }));
    row("weekly rank, SQL count (no index), in the middle",
        timeEach(10, [&](int) { unindexed.weeklyPlayersAhead(5000, kWeek, 1); }));
    row("stage top ten, SQL with an index on the stage",
        timeEach(20, [&](int) { unindexed.topTen(Board::Stage); }));
    return 0;
}
