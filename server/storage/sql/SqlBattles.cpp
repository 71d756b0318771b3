// Dungeon fights in progress and multiplayer games.
#include "SqlPlayerStore.h"

#include "Query.h"

namespace anvilserver {
namespace {

#define GAME_COLUMNS "g.id, g.master_id, g.monster, g.created, g.started, g.judged, g.reward"

MultiplayGame gameFrom(const Query& q)
{
    return MultiplayGame{q.integer(0), q.integer(1),      static_cast<int>(q.integer(2)), q.integer(3),
                         q.integer(4), q.integer(5) != 0, static_cast<int>(q.integer(6))};
}

} // namespace

std::optional<StoredFight> SqlPlayerStore::fight(std::int64_t playerId)
{
    auto q = m_db.query("SELECT dungeon, wave, enemy_hp, last_report FROM battles WHERE player_id = ?1");
    q.bind(1, playerId);
    if (!q.next())
        return std::nullopt;
    return StoredFight{static_cast<int>(q.integer(0)), static_cast<int>(q.integer(1)), q.integer(2),
                       q.integer(3)};
}

void SqlPlayerStore::saveFight(std::int64_t playerId, const StoredFight& f)
{
    m_db.query("INSERT INTO battles (player_id, dungeon, wave, enemy_hp, last_report) VALUES (?1, ?2, ?3, "
               "?4, ?5) "
               "ON CONFLICT (player_id) DO UPDATE SET dungeon=excluded.dungeon, wave=excluded.wave, "
               "enemy_hp=excluded.enemy_hp, last_report=excluded.last_report")
        .with(playerId, f.dungeon, f.wave, f.enemyHp, f.lastReport)
        .run();
}

void SqlPlayerStore::endFight(std::int64_t playerId)
{
    m_db.query("DELETE FROM battles WHERE player_id = ?1").with(playerId).run();
    m_db.query("DELETE FROM battle_reports WHERE player_id = ?1").with(playerId).run();
}

bool SqlPlayerStore::recordCreditedReport(std::int64_t playerId, const std::string& report)
{
    return m_db.query("INSERT INTO battle_reports (player_id, report) VALUES (?1, ?2) ON CONFLICT DO NOTHING")
               .with(playerId, report)
               .run() != 0;
}

std::optional<MultiplayGame> SqlPlayerStore::game(std::int64_t gameId)
{
    auto q = m_db.query(LOCKABLE("SELECT " GAME_COLUMNS " FROM mp_games g WHERE g.id = ?1"));
    q.bind(1, gameId);
    if (!q.next())
        return std::nullopt;
    return gameFrom(q);
}

std::vector<MultiplayGame> SqlPlayerStore::checkedInGamesOf(std::int64_t playerId)
{
    auto q = m_db.query("SELECT " GAME_COLUMNS " FROM mp_games g JOIN mp_players p ON p.game_id = g.id "
                        "WHERE p.player_id = ?1 AND p.checked_in = 1 AND g.judged = 0");
    q.bind(1, playerId);
    std::vector<MultiplayGame> games;
    while (q.next())
        games.push_back(gameFrom(q));
    return games;
}

std::vector<MultiplaySeat> SqlPlayerStore::seats(std::int64_t gameId)
{
    std::vector<MultiplaySeat> seats;
    auto q = m_db.query("SELECT slot, player_id, item, checked_in, damage, won, paid FROM mp_players WHERE "
                        "game_id = ?1 ORDER BY slot");
    q.bind(1, gameId);
    while (q.next())
        seats.push_back({static_cast<int>(q.integer(0)), q.integer(1), static_cast<int>(q.integer(2)),
                         q.integer(3) != 0, q.integer(4), q.integer(5) != 0, q.integer(6)});
    return seats;
}

std::int64_t SqlPlayerStore::createGame(std::int64_t masterId, int monster, std::int64_t now)
{
    auto inserted = m_db.query("INSERT INTO mp_games (master_id, monster, created) VALUES (?1, ?2, ?3) "
                               "RETURNING id");
    inserted.with(masterId, monster, now);
    if (!inserted.next())
        throw StorageError("a new game row came back without its id");
    return inserted.integer(0);
}

void SqlPlayerStore::addSeat(std::int64_t gameId, const MultiplaySeat& seat)
{
    m_db.query(
            "INSERT INTO mp_players (game_id, slot, player_id, item, checked_in) VALUES (?1, ?2, ?3, ?4, ?5)")
        .with(gameId, seat.slot, seat.playerId, seat.item, seat.checkedIn ? 1 : 0)
        .run();
}

bool SqlPlayerStore::checkIn(std::int64_t gameId, std::int64_t playerId, int item)
{
    return m_db.query("UPDATE mp_players SET checked_in = 1, item = ?3 WHERE game_id = ?1 AND player_id = ?2")
               .with(gameId, playerId, item)
               .run() != 0;
}

void SqlPlayerStore::startGame(std::int64_t gameId, std::int64_t now)
{
    m_db.query("UPDATE mp_games SET started = ?2 WHERE id = ?1").with(gameId, now).run();
}

void SqlPlayerStore::recordSeatResult(std::int64_t gameId, const MultiplaySeat& seat)
{
    m_db.query("UPDATE mp_players SET damage = ?3, won = ?4, paid = ?5 WHERE game_id = ?1 AND slot = ?2")
        .with(gameId, seat.slot, seat.damage, seat.won ? 1 : 0, seat.paid)
        .run();
}

void SqlPlayerStore::judgeGame(std::int64_t gameId, int reward)
{
    m_db.query("UPDATE mp_games SET judged = 1, reward = ?2 WHERE id = ?1").with(gameId, reward).run();
}

bool SqlPlayerStore::closeSeat(std::int64_t gameId, std::int64_t playerId)
{
    return m_db.query("UPDATE mp_players SET closed = 1 WHERE game_id = ?1 AND player_id = ?2")
               .with(gameId, playerId)
               .run() != 0;
}

std::int64_t SqlPlayerStore::multiplayPaid(std::int64_t playerId, std::int64_t since)
{
    auto q =
        m_db.query("SELECT coalesce(sum(p.paid), 0) FROM mp_players p JOIN mp_games g ON g.id = p.game_id "
                   "WHERE p.player_id = ?1 AND g.started >= ?2");
    q.with(playerId, since);
    return q.next() ? q.integer(0) : 0;
}

std::int64_t SqlPlayerStore::multiplayPairPaid(std::int64_t first, std::int64_t second, std::int64_t since)
{
    // Each seat of either player, in a game where the other one also checked in.
    auto q = m_db.query("SELECT coalesce(sum(w.paid), 0) FROM mp_players w "
                        "JOIN mp_games g ON g.id = w.game_id "
                        "JOIN mp_players o ON o.game_id = w.game_id AND o.player_id <> w.player_id "
                        "WHERE w.player_id IN (?1, ?2) AND o.player_id IN (?1, ?2) AND o.checked_in = 1 "
                        "AND g.started >= ?3");
    q.with(first, second, since);
    return q.next() ? q.integer(0) : 0;
}

} // namespace anvilserver
