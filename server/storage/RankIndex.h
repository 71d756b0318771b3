#pragma once

#include "PlayerStore.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace anvilserver {

// A player's scores on the boards, as stored.
struct BoardScores
{
    std::int64_t id = 0;
    int power = 0, stage = 0, wins = 0;
    int weeklyScore = 0, weeklyWeek = 0;
};

// Every player's board scores in memory, so that a rank is counted in O(log n) and the best of a board are
// found without reading the players table (which then needs no index on the scores, and a save that
// changes a score can be a heap-only update in PostgreSQL).
//
// It is made from the table the first time a rank is asked (until then the store counts in SQL), and made
// again in the background when a rank is asked and the index is older than its lifetime (10 s, or twenty
// times what the last build took): that is how what other instances, or other programs, write reaches it.
// What this instance commits reaches it at once (committed()). A rank is then exact on one instance, and
// on several it counts the others' changes at most a lifetime late; the player's own score is always the
// one the request has.
class RankIndex
{
public:
    // Calls `row` for every player, in id order; run on the index's own thread.
    using Scan = std::function<void(const std::function<void(const BoardScores&)>& row)>;

    explicit RankIndex(Scan scan, std::chrono::milliseconds lifetime = std::chrono::seconds(10));
    ~RankIndex(); // waits for a build under way
    RankIndex(const RankIndex&) = delete;
    RankIndex& operator=(const RankIndex&) = delete;

    // Players other than `playerId` whose score is above `score`; nothing while the index is not made yet
    // (or cannot answer: a week older than the one it counts).
    std::optional<int> playersAhead(Board board, std::int64_t score, std::int64_t playerId);
    std::optional<int> weeklyPlayersAhead(std::int64_t score, int week, std::int64_t playerId);
    // The ids of the `count` best on the board (score first, then the older player), best first; nothing
    // when the index does not know them (not made yet, or so many of the best fell back since it was made
    // that it no longer knows who follows them).
    std::optional<std::vector<std::int64_t>> best(Board board, int count);

    // Scores a transaction of this instance committed, in the order it committed them.
    void committed(const std::vector<BoardScores>& rows);

    struct Boards; // the counts and the best of each board

private:
    void asked(); // a rank was asked: made or made again if due
    void build();

    Scan m_scan;
    const std::chrono::milliseconds m_lifetime;
    std::mutex m_mutex;
    std::unique_ptr<Boards> m_boards;               // null until first made
    std::chrono::steady_clock::time_point m_madeAt; // when the last build ended
    bool m_tried = false;                           // a build has been started
    std::chrono::steady_clock::duration m_buildTime{};
    bool m_building = false;
    std::vector<BoardScores> m_whileBuilding; // commits during a build, applied to its result
    bool m_stopping = false;
    std::condition_variable m_wake;
    std::thread m_builder; // started with the first rank asked
};

} // namespace anvilserver
