#include "RankIndex.h"

#include <algorithm>
#include <array>
#include <set>

namespace anvilserver {
namespace {

// Player ids are numbered from 1 by the database; an index by id is a plain array up to this bound (beyond
// it, far more players than one database holds, the index declines and the store counts in SQL).
constexpr std::int64_t kMaxPlayerId = std::int64_t{1} << 27;
// The best kept per board: the ten shown, and room for that many to fall back before the index must be
// made again to know who follows them.
constexpr std::size_t kBestKept = 100;

// How many scores of a multiset lie above a given one, in 8 steps of 4 bits each: a 16-way tree over the
// 32-bit score whose nodes count the scores below each branch. Adding, removing and counting walk one path.
class CountedTree
{
public:
    void add(std::uint32_t score, std::int32_t delta)
    {
        std::uint32_t node = 0;
        for (int level = 0;; ++level) {
            const std::uint32_t digit = digitOf(score, level);
            m_nodes[node].counts[digit] += static_cast<std::uint32_t>(delta);
            if (level == kLevels - 1)
                break;
            std::uint32_t child = m_nodes[node].children[digit];
            if (!child) {
                child = static_cast<std::uint32_t>(m_nodes.size());
                m_nodes.emplace_back();
                m_nodes[node].children[digit] = child;
            }
            node = child;
        }
        m_total += delta;
    }

    std::int64_t above(std::uint32_t score) const
    {
        std::int64_t count = 0;
        std::uint32_t node = 0;
        for (int level = 0; level < kLevels; ++level) {
            const std::uint32_t digit = digitOf(score, level);
            for (std::uint32_t branch = digit + 1; branch < 16; ++branch)
                count += m_nodes[node].counts[branch];
            node = m_nodes[node].children[digit];
            if (!node)
                break;
        }
        return count;
    }

    std::int64_t total() const { return m_total; }
    void clear()
    {
        m_nodes.assign(1, Node{});
        m_total = 0;
    }

private:
    static constexpr int kLevels = 8;
    static std::uint32_t digitOf(std::uint32_t score, int level) { return (score >> (28 - 4 * level)) & 15u; }

    struct Node
    {
        std::array<std::uint32_t, 16> counts{};
        std::array<std::uint32_t, 16> children{}; // 0: none (the root is never a child)
    };
    std::vector<Node> m_nodes{1};
    std::int64_t m_total = 0;
};

struct Ranked
{
    int score;
    std::int64_t id;
};

// The better first: the higher score, then the older player (the smaller id).
struct Better
{
    bool operator()(const Ranked& a, const Ranked& b) const
    {
        return a.score != b.score ? a.score > b.score : a.id < b.id;
    }
};

// One leaderboard: the counts, and its best players. `best` always holds the true best |best| players:
// one who falls below the last of them leaves it, and only one who climbs above that last (or any
// player, while it holds them all) enters it.
struct Leaderboard
{
    CountedTree counts;
    std::set<Ranked, Better> best;

    void move(std::int64_t id, int from, int to)
    {
        if (from == to)
            return;
        if (from > 0) {
            counts.add(static_cast<std::uint32_t>(from), -1);
            best.erase({from, id});
        }
        if (to <= 0)
            return;
        counts.add(static_cast<std::uint32_t>(to), 1);
        const bool holdsAllOthers = static_cast<std::int64_t>(best.size()) == counts.total() - 1;
        const Ranked entry{to, id};
        if (holdsAllOthers || (!best.empty() && Better{}(entry, *best.rbegin()))) {
            best.insert(entry);
            if (best.size() > kBestKept)
                best.erase(std::prev(best.end()));
        }
    }

    std::int64_t above(std::int64_t score) const
    {
        if (score >= INT32_MAX)
            return 0;
        return counts.above(static_cast<std::uint32_t>(std::max<std::int64_t>(score, 0)));
    }
};

} // namespace

struct RankIndex::Boards
{
    std::array<Leaderboard, 3> boards; // by Board: power, stage, multiplayer wins
    CountedTree weekly;                // this week's scores
    int week = 0;
    std::vector<BoardScores> byId; // by player id
    bool usable = true;

    Leaderboard& board(Board which) { return boards[static_cast<std::size_t>(which)]; }
    static int scoreOn(Board which, const BoardScores& scores)
    {
        const int byBoard[] = {scores.power, scores.stage, scores.wins};
        return byBoard[static_cast<std::size_t>(which)];
    }
    const BoardScores* find(std::int64_t id) const
    {
        return id > 0 && id < static_cast<std::int64_t>(byId.size()) ? &byId[static_cast<std::size_t>(id)]
                                                                     : nullptr;
    }

    void set(const BoardScores& row)
    {
        if (row.id <= 0 || row.id >= kMaxPlayerId) {
            usable = false;
            return;
        }
        if (row.id >= static_cast<std::int64_t>(byId.size()))
            byId.resize(static_cast<std::size_t>(row.id) + 1 + byId.size() / 2);
        BoardScores& stored = byId[static_cast<std::size_t>(row.id)];
        for (Board which : {Board::Power, Board::Stage, Board::MultiplayWins})
            board(which).move(row.id, scoreOn(which, stored), scoreOn(which, row));
        if (row.weeklyWeek > week) { // a new week: last week's scores count for nothing
            week = row.weeklyWeek;
            weekly.clear();
        } else if (stored.weeklyWeek == week && stored.weeklyScore > 0) {
            weekly.add(static_cast<std::uint32_t>(stored.weeklyScore), -1);
        }
        if (row.weeklyWeek == week && row.weeklyScore > 0)
            weekly.add(static_cast<std::uint32_t>(row.weeklyScore), 1);
        stored = row;
    }
};

RankIndex::RankIndex(Scan scan, std::chrono::milliseconds lifetime)
    : m_scan(std::move(scan)), m_lifetime(lifetime)
{
}

RankIndex::~RankIndex()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_builder.joinable())
        m_builder.join();
}

void RankIndex::asked()
{
    const auto lifetime = std::max<std::chrono::steady_clock::duration>(m_lifetime, 20 * m_buildTime);
    if (m_building || m_stopping || (m_tried && std::chrono::steady_clock::now() - m_madeAt < lifetime))
        return;
    m_building = m_tried = true;
    if (!m_builder.joinable())
        m_builder = std::thread([this] {
            std::unique_lock lock(m_mutex);
            for (;;) {
                m_wake.wait(lock, [this] { return m_stopping || m_building; });
                if (m_stopping)
                    return;
                lock.unlock();
                build();
                lock.lock();
            }
        });
    m_wake.notify_one();
}

void RankIndex::build()
{
    const auto started = std::chrono::steady_clock::now();
    auto made = std::make_unique<Boards>();
    bool complete = true;
    try {
        m_scan([&](const BoardScores& row) { made->set(row); });
    } catch (const std::exception&) {
        complete = false; // the database is away: tried again after a lifetime, the store counts in SQL
    }
    std::lock_guard lock(m_mutex);
    for (const BoardScores& row : m_whileBuilding)
        made->set(row);
    m_whileBuilding.clear();
    if (complete)
        m_boards = std::move(made);
    m_madeAt = std::chrono::steady_clock::now();
    m_buildTime = m_madeAt - started;
    m_building = false;
}

std::optional<int> RankIndex::playersAhead(Board board, std::int64_t score, std::int64_t playerId)
{
    std::lock_guard lock(m_mutex);
    asked();
    if (!m_boards || !m_boards->usable)
        return std::nullopt;
    std::int64_t ahead = m_boards->board(board).above(score);
    if (const BoardScores* me = m_boards->find(playerId); me && Boards::scoreOn(board, *me) > score)
        --ahead;
    return static_cast<int>(ahead);
}

std::optional<int> RankIndex::weeklyPlayersAhead(std::int64_t score, int week, std::int64_t playerId)
{
    std::lock_guard lock(m_mutex);
    asked();
    if (!m_boards || !m_boards->usable || week < m_boards->week)
        return std::nullopt;
    if (week > m_boards->week)
        return 0; // nobody has scored this week yet, as far as the index knows
    std::int64_t ahead =
        score >= INT32_MAX
            ? 0
            : m_boards->weekly.above(static_cast<std::uint32_t>(std::max<std::int64_t>(score, 0)));
    if (const BoardScores* me = m_boards->find(playerId);
        me && me->weeklyWeek == week && me->weeklyScore > score)
        --ahead;
    return static_cast<int>(ahead);
}

std::optional<std::vector<std::int64_t>> RankIndex::best(Board board, int count)
{
    std::lock_guard lock(m_mutex);
    asked();
    if (!m_boards || !m_boards->usable)
        return std::nullopt;
    const Leaderboard& leaders = m_boards->board(board);
    const auto known = static_cast<std::int64_t>(leaders.best.size());
    if (known < count && known < leaders.counts.total())
        return std::nullopt;
    std::vector<std::int64_t> ids;
    for (const Ranked& entry : leaders.best) {
        if (static_cast<int>(ids.size()) == count)
            break;
        ids.push_back(entry.id);
    }
    return ids;
}

void RankIndex::committed(const std::vector<BoardScores>& rows)
{
    if (rows.empty())
        return;
    std::lock_guard lock(m_mutex);
    if (m_boards)
        for (const BoardScores& row : rows)
            m_boards->set(row);
    if (m_building)
        m_whileBuilding.insert(m_whileBuilding.end(), rows.begin(), rows.end());
}

} // namespace anvilserver
