// The rank index on its own, over a table kept by the test: what it counts once made, what it learns from
// commits, and when it says it does not know.
#include "RankIndex.h"
#include "ServerFixture.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>

namespace anvilserver {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// The table the index scans; rows may change between scans, as other instances write.
struct Table
{
    std::mutex mutex;
    std::vector<BoardScores> rows;
    std::function<void()> duringScan; // runs in the middle of each scan

    RankIndex::Scan scan()
    {
        return [this](const std::function<void(const BoardScores&)>& row) {
            std::vector<BoardScores> copy;
            {
                std::lock_guard lock(mutex);
                copy = rows;
            }
            for (std::size_t i = 0; i < copy.size(); ++i) {
                if (i == copy.size() / 2 && duringScan)
                    duringScan();
                row(copy[i]);
            }
        };
    }
};

BoardScores power(std::int64_t id, int score)
{
    return {id, score, 0, 0, 0, 0};
}

// Asks until the index answers (its first answer, before it is made, is none).
void waitUntilMade(RankIndex& index)
{
    ASSERT_FALSE(index.playersAhead(Board::Power, 0, 0)) << "made before it was ever asked";
    ASSERT_TRUE(eventually([&] { return index.playersAhead(Board::Power, 0, 0).has_value(); }, 10s));
}

TEST(RankIndex, CountsOtherPlayersStrictlyAheadAndLearnsFromCommits)
{
    Table table;
    table.rows = {power(1, 50), power(2, 30), power(3, 30), power(4, 10), power(5, 0)};
    RankIndex index(table.scan());
    waitUntilMade(index);
    struct Case
    {
        std::int64_t score, asking;
        int ahead;
    };
    for (const Case& c :
         std::vector<Case>{{10, 4, 3},
                           {30, 2, 1},
                           {50, 1, 0},
                           {10, 1, 2}, // the one asking (50 as the index has it) is not counted
                           {0, 5, 4},
                           {60, 3, 0},
                           {2147483647, 1, 0},
                           {29, 99, 3}})
        EXPECT_EQ(index.playersAhead(Board::Power, c.score, c.asking), c.ahead)
            << "score " << c.score << " asked by " << c.asking;
    index.committed({power(4, 40), power(6, 35)});
    EXPECT_EQ(index.playersAhead(Board::Power, 30, 2), 3); // 50, 40, 35
    index.committed({power(1, 0)});
    EXPECT_EQ(index.playersAhead(Board::Power, 30, 2), 2);
    EXPECT_EQ(index.playersAhead(Board::Stage, 0, 2), 0);
}

TEST(RankIndex, TheWeeklyBoardCountsOnlyThisWeeksScores)
{
    Table table;
    table.rows = {{1, 0, 0, 0, 40, 7}, {2, 0, 0, 0, 90, 6}, {3, 0, 0, 0, 20, 7}};
    RankIndex index(table.scan());
    waitUntilMade(index);
    EXPECT_EQ(index.weeklyPlayersAhead(10, 7, 99), 2); // week 6's 90 counts for nothing
    EXPECT_EQ(index.weeklyPlayersAhead(10, 7, 1), 1);
    EXPECT_EQ(index.weeklyPlayersAhead(10, 8, 99), 0); // nobody has scored next week yet
    EXPECT_FALSE(index.weeklyPlayersAhead(10, 6, 99)); // an older week: the store counts it in SQL
    index.committed({{3, 0, 0, 0, 5, 8}});             // the week turns
    EXPECT_EQ(index.weeklyPlayersAhead(1, 8, 99), 1);
    EXPECT_FALSE(index.weeklyPlayersAhead(1, 7, 99));
}

TEST(RankIndex, KnowsTheBestUntilTooManyOfThemFellBackThenLearnsThemAgain)
{
    Table table;
    for (int id = 1; id <= 150; ++id)
        table.rows.push_back(power(id, id % 75 + 1)); // ties: 75 and 150 share the best score
    RankIndex index(table.scan(), 50ms);
    waitUntilMade(index);
    auto best = index.best(Board::Power, 10);
    ASSERT_TRUE(best);
    EXPECT_EQ((std::vector<std::int64_t>(best->begin(), best->begin() + 4)),
              (std::vector<std::int64_t>{74, 149, 73, 148})); // the older player first among equals
    EXPECT_EQ(best->size(), 10u);

    // 95 of the best fall to the bottom: the five left of the hundred kept are known to be the best five,
    // but not who follows them.
    std::vector<BoardScores> fallen;
    for (const BoardScores& row : table.rows)
        if (row.power > 27)
            fallen.push_back(power(row.id, 1));
    fallen.resize(95);
    index.committed(fallen);
    EXPECT_FALSE(index.best(Board::Power, 10));
    ASSERT_TRUE(index.best(Board::Power, 5));

    // Made again from the table, it knows them all again.
    {
        std::lock_guard lock(table.mutex);
        for (const BoardScores& row : fallen)
            table.rows[static_cast<std::size_t>(row.id - 1)] = row;
    }
    EXPECT_TRUE(eventually([&] { return index.best(Board::Power, 10).has_value(); }, 10s));
    EXPECT_EQ(index.best(Board::Power, 10)->size(), 10u);
}

// A commit that lands while the table is being read is in the index made from that reading, whichever half
// of the table its row was in.
TEST(RankIndex, ACommitDuringABuildIsKept)
{
    Table table;
    table.rows = {power(1, 10), power(2, 20), power(3, 30), power(4, 40)};
    RankIndex index(table.scan());
    table.duringScan = [&] { index.committed({power(1, 100), power(4, 5)}); };
    waitUntilMade(index);
    table.duringScan = nullptr;
    EXPECT_EQ(index.playersAhead(Board::Power, 50, 99), 1);
    EXPECT_EQ(index.playersAhead(Board::Power, 20, 99), 2);
    EXPECT_EQ(index.best(Board::Power, 1), (std::vector<std::int64_t>{1}));
}

} // namespace
} // namespace anvilserver
