#include "SqlPlayerStore.h"

#include "GameData.h"
#include "PlayerRow.h"
#include "Query.h"

#include <algorithm>

namespace anvilserver {
namespace {

// The single-row statements, made once from the column list (a statement's text must outlive the
// connection's cache of it).
struct PlayerStatements
{
    std::string byId, byGuestId, byMpid, byNameKey, lockedById, lockedByGuestId, lockedByMpid, save;

    PlayerStatements()
    {
        const std::string select = "SELECT " + playerColumnList() + " FROM players WHERE ";
        byId = select + "id = ?1";
        byGuestId = select + "guest_id = ?1";
        byMpid = select + "mpid = ?1";
        byNameKey = select + "name_key = ?1";
        lockedById = byId + " FOR UPDATE";
        lockedByGuestId = byGuestId + " FOR UPDATE";
        lockedByMpid = byMpid + " FOR UPDATE";
        save = "UPDATE players SET ";
        int parameter = 1;
        auto column = [&](const char* name) {
            save += parameter > 1 ? ", " : "";
            save += std::string(name) + "=?" + std::to_string(++parameter);
        };
        forEachSavedValue(
            Player{}, [&](const char* name, std::int64_t) { column(name); },
            [&](const char* name, const std::string&) { column(name); });
        save += " WHERE id=?1";
    }
};

const PlayerStatements& statements()
{
    static const PlayerStatements texts;
    return texts;
}

} // namespace

std::optional<Player> SqlPlayerStore::loadWhere(const char* sql, const std::string& key, std::int64_t id)
{
    auto q = m_db.query(sql);
    if (key.empty())
        q.bind(1, id);
    else
        q.bind(1, key);
    if (!q.next())
        return std::nullopt;
    Player player = readPlayer(q);
    loadItems(player);
    return player;
}

std::optional<Player> SqlPlayerStore::byId(std::int64_t id)
{
    const auto& sql = statements();
    return loadWhere((m_lockRows ? sql.lockedById : sql.byId).c_str(), "", id);
}

std::optional<Player> SqlPlayerStore::byGuestId(const std::string& guestId)
{
    if (guestId.empty())
        return std::nullopt;
    const auto& sql = statements();
    return loadWhere((m_lockRows ? sql.lockedByGuestId : sql.byGuestId).c_str(), guestId, 0);
}

std::optional<Player> SqlPlayerStore::byMpid(const std::string& mpid)
{
    if (mpid.empty())
        return std::nullopt;
    const auto& sql = statements();
    return loadWhere((m_lockRows ? sql.lockedByMpid : sql.byMpid).c_str(), mpid, 0);
}

std::optional<Player> SqlPlayerStore::byNameKey(const std::string& nameKey)
{
    if (nameKey.empty())
        return std::nullopt;
    // Only looked up to find a player, never to change it: no lock.
    return loadWhere(statements().byNameKey.c_str(), nameKey, 0);
}

void SqlPlayerStore::loadItems(Player& player)
{
    static const std::string sql = "SELECT kind, " + itemColumnList() + " FROM items WHERE player_id = ?1";
    auto q = m_db.query(sql.c_str());
    q.bind(1, player.id);
    while (q.next())
        readItem(player, q, 0, m_data);
}

Player SqlPlayerStore::create(const std::string& guestId, const std::string& userId, std::int64_t now)
{
    auto inserted = m_db.query("INSERT INTO players (guest_id, user_id, created, saved, heart_changed) "
                               "VALUES (?1, ?2, ?3, ?3, ?3) RETURNING id");
    inserted.with(guestId, userId, now);
    if (!inserted.next())
        throw StorageError("a new player row came back without its id");
    const std::int64_t id = inserted.integer(0);
    // The multiplayer id is a decimal text longer than five digits, as the room protocol expects.
    m_db.query("UPDATE players SET mpid = ?2 WHERE id = ?1").with(id, std::to_string(10000000 + id)).run();
    return *byId(id);
}

void SqlPlayerStore::save(Player& p, const Player* loaded, std::int64_t now)
{
    auto save = takeSave(p, loaded, now, m_data);
    if (!save)
        return;
    auto q = m_db.query(statements().save.c_str());
    int parameter = 1;
    q.bind(1, p.id);
    forEachSavedValue(
        save->row, [&](const char*, std::int64_t value) { q.bind(++parameter, value); },
        [&](const char*, const std::string& value) { q.bind(++parameter, value); });
    q.run();
    static const std::string upsertItem = [] {
        std::string values = "?1, ?2";
        for (std::size_t i = 0; i < kItemColumnCount; ++i)
            values += ", ?" + std::to_string(i + 3);
        return "INSERT INTO items (player_id, kind, " + itemColumnList() + ") VALUES (" + values + ") " +
               itemConflictUpdate();
    }();
    for (int kind = 0; kind < kItemKinds; ++kind) {
        if (!save->changedPieces[static_cast<std::size_t>(kind)])
            continue;
        auto upsert = m_db.query(upsertItem.c_str());
        upsert.with(p.id, kind);
        int column = 2;
        for (std::int64_t value : itemValues(save->row.items[static_cast<std::size_t>(kind)]))
            upsert.bind(++column, value);
        upsert.run();
    }
    for (const auto& entry : save->ledger)
        m_db.query("INSERT INTO ledger (player_id, time, reason, delta, balance) VALUES (?1, ?2, ?3, ?4, ?5)")
            .with(p.id, now, entry.reason, entry.delta, entry.balance)
            .run();
    m_savedScores.push_back(boardScoresOf(save->row));
}

bool SqlPlayerStore::savesNothing(const Player& player, const Player& loaded, std::int64_t now) const
{
    return anvilserver::savesNothing(player, loaded, now, m_data);
}

bool SqlPlayerStore::nameTaken(const std::string& nameKey)
{
    auto q = m_db.query("SELECT id FROM players WHERE name_key = ?1");
    q.with(nameKey);
    return q.next();
}

void SqlPlayerStore::setNameKey(std::int64_t playerId, const std::string& nameKey)
{
    m_db.query("UPDATE players SET name_key = ?2 WHERE id = ?1").with(playerId, nameKey).run();
}

void SqlPlayerStore::recordFlag(std::int64_t playerId, std::int64_t flag, std::int64_t now)
{
    m_db.query("INSERT INTO flags (player_id, flag, time) VALUES (?1, ?2, ?3) ON CONFLICT DO NOTHING")
        .with(playerId, flag, now)
        .run();
}

std::optional<Suspension> SqlPlayerStore::suspension(std::int64_t playerId)
{
    auto q = m_db.query("SELECT since, operator_name, reason FROM suspensions WHERE player_id = ?1");
    q.with(playerId);
    if (!q.next())
        return std::nullopt;
    return Suspension{q.integer(0), q.text(1), q.text(2)};
}

void SqlPlayerStore::openSession(const std::string& tokenHash, std::int64_t playerId, std::int64_t now,
                                 std::int64_t expires)
{
    m_db.query("DELETE FROM sessions WHERE player_id = ?1 OR expires <= ?2").with(playerId, now).run();
    m_db.query("INSERT INTO sessions (token_hash, player_id, expires) VALUES (?1, ?2, ?3)")
        .with(tokenHash, playerId, expires)
        .run();
}

std::optional<std::int64_t> SqlPlayerStore::sessionOwner(const std::string& tokenHash, std::int64_t now)
{
    auto q = m_db.query("SELECT player_id FROM sessions WHERE token_hash = ?1 AND expires > ?2");
    q.with(tokenHash, now);
    if (!q.next())
        return std::nullopt;
    return q.integer(0);
}

namespace {

// The column texts are fixed here, never taken from a request.
struct BoardQueries
{
    const char* ahead; // players other than ?2 strictly ahead of ?1 (the score)
    const char* top;   // the ten best, among those who count
    const char* rows;  // the rows of the players ?1 … ?10
};

const BoardQueries& queriesOf(Board board)
{
    static const BoardQueries power{
        "SELECT count(*) FROM players WHERE power > ?1 AND id != ?2",
        "SELECT name, mpid, grade, power, id FROM players WHERE power > 0 ORDER BY power DESC, id LIMIT 10",
        "SELECT name, mpid, grade, power, id FROM players WHERE id IN (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "?10)"};
    static const BoardQueries stage{
        "SELECT count(*) FROM players WHERE stage > ?1 AND id != ?2",
        "SELECT name, mpid, grade, stage, id FROM players WHERE stage > 0 ORDER BY stage DESC, id LIMIT 10",
        "SELECT name, mpid, grade, stage, id FROM players WHERE id IN (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "?10)"};
    static const BoardQueries wins{"SELECT count(*) FROM players WHERE mp_win > ?1 AND id != ?2",
                                   "SELECT name, mpid, grade, mp_win, id FROM players WHERE mp_win > 0 ORDER "
                                   "BY mp_win DESC, id LIMIT 10",
                                   "SELECT name, mpid, grade, mp_win, id FROM players WHERE id IN (?1, ?2, "
                                   "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"};
    switch (board) {
    case Board::Power:
        return power;
    case Board::Stage:
        return stage;
    case Board::MultiplayWins:
        break;
    }
    return wins;
}

struct RankedRow
{
    BoardRow row;
    std::int64_t id;
};

std::vector<BoardRow> inOrder(std::vector<RankedRow> rows)
{
    // The best first, the older player first among equals; a player whose score fell to 0 since the index
    // last counted it is off the board.
    std::erase_if(rows, [](const RankedRow& r) { return r.row.score <= 0; });
    std::sort(rows.begin(), rows.end(), [](const RankedRow& a, const RankedRow& b) {
        return a.row.score != b.row.score ? a.row.score > b.row.score : a.id < b.id;
    });
    std::vector<BoardRow> board;
    for (RankedRow& r : rows)
        board.push_back(std::move(r.row));
    return board;
}

} // namespace

BoardScores boardScoresOf(const Player& player)
{
    return {player.id, player.power, player.stage, player.mpWin, player.weeklyScore, player.weeklyWeek};
}

int SqlPlayerStore::playersAhead(Board board, std::int64_t score, std::int64_t playerId)
{
    if (m_ranks)
        if (auto ahead = m_ranks->playersAhead(board, score, playerId))
            return *ahead;
    auto q = m_db.query(queriesOf(board).ahead);
    q.with(score, playerId);
    return q.next() ? static_cast<int>(q.integer(0)) : 0;
}

int SqlPlayerStore::weeklyPlayersAhead(std::int64_t score, int week, std::int64_t playerId)
{
    if (m_ranks)
        if (auto ahead = m_ranks->weeklyPlayersAhead(score, week, playerId))
            return *ahead;
    auto q =
        m_db.query("SELECT count(*) FROM players WHERE weekly_week = ?2 AND weekly_score > ?1 AND id != ?3");
    q.with(score, week, playerId);
    return q.next() ? static_cast<int>(q.integer(0)) : 0;
}

std::vector<BoardRow> SqlPlayerStore::topTen(Board board)
{
    const BoardQueries& queries = queriesOf(board);
    const auto best = m_ranks ? m_ranks->best(board, 10) : std::nullopt;
    auto q = m_db.query(best ? queries.rows : queries.top);
    if (best)
        for (std::size_t i = 0; i < best->size(); ++i)
            q.bind(static_cast<int>(i + 1), (*best)[i]);
    std::vector<RankedRow> rows;
    while (q.next())
        rows.push_back({{q.text(0), q.text(1), q.integer(2), q.integer(3)}, q.integer(4)});
    return inOrder(std::move(rows));
}

void scanBoardScores(SqlConnection& db, const std::function<void(const BoardScores&)>& row)
{
    constexpr int kPage = 10000;
    for (std::int64_t after = 0;;) {
        auto q =
            db.query("SELECT id, power, stage, mp_win, weekly_score, weekly_week FROM players WHERE id > ?1 "
                     "ORDER BY id LIMIT ?2");
        q.with(after, kPage);
        int rows = 0;
        while (q.next()) {
            ++rows;
            after = q.integer(0);
            row({after, static_cast<int>(q.integer(1)), static_cast<int>(q.integer(2)),
                 static_cast<int>(q.integer(3)), static_cast<int>(q.integer(4)),
                 static_cast<int>(q.integer(5))});
        }
        if (rows < kPage)
            return;
    }
}

std::optional<Notice> SqlPlayerStore::latestNotice()
{
    auto q = m_db.query("SELECT id, text_en, text_kr FROM notices ORDER BY id DESC LIMIT 1");
    if (!q.next())
        return std::nullopt;
    return Notice{q.integer(0), q.text(1), q.text(2)};
}

std::int64_t SqlPlayerStore::latestNoticeId()
{
    auto q = m_db.query("SELECT coalesce(max(id), 0) FROM notices");
    return q.next() ? q.integer(0) : 0;
}

} // namespace anvilserver
