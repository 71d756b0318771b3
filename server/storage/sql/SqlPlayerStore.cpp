#include "SqlPlayerStore.h"

#include "GameData.h"
#include "HeroStats.h"
#include "Query.h"

namespace anvilserver {
namespace {

#define PLAYER_COLUMNS                                                                                       \
    "id, guest_id, user_id, name, name_changes, mpid, client_type, coin, used_coin, ruby, abpotion, "        \
    "roulette_ticket, roulette_total, hearts, heart_changed, stage, cleared, battled, battle_time, "         \
    "upgraded, "                                                                                             \
    "successed, failured, enchanted, weekly_score, weekly_week, mp_total, mp_win, mp_lose, push_key, "       \
    "push_enabled, tutorial_done, notice_seen, install_rewarded, ad_day, ad_count, created, saved, power, "  \
    "grade, gold_debt"

Player readPlayer(const Query& q)
{
    Player p;
    int c = 0;
    auto next = [&]() { return q.integer(c++); };
    auto nextInt = [&]() { return static_cast<int>(q.integer(c++)); };
    auto nextText = [&]() { return q.text(c++); };
    p.id = next();
    p.guestId = nextText();
    p.userId = nextText();
    p.name = nextText();
    p.nameChanges = nextInt();
    p.mpid = nextText();
    p.clientType = nextInt();
    p.coin = next();
    p.usedCoin = next();
    p.ruby = nextInt();
    p.abpotion = nextInt();
    p.rouletteTicket = nextInt();
    p.rouletteTotal = nextInt();
    p.hearts = nextInt();
    p.heartChanged = next();
    p.stage = nextInt();
    p.cleared = nextInt();
    p.battled = nextInt();
    p.battleTime = next();
    p.upgraded = nextInt();
    p.successed = nextInt();
    p.failured = nextInt();
    p.enchanted = nextInt();
    p.weeklyScore = nextInt();
    p.weeklyWeek = nextInt();
    p.mpTotal = nextInt();
    p.mpWin = nextInt();
    p.mpLose = nextInt();
    p.pushKey = nextText();
    p.pushEnabled = next() != 0;
    p.tutorialDone = next() != 0;
    p.noticeSeen = next();
    p.installRewarded = next() != 0;
    p.adDay = nextInt();
    p.adCount = nextInt();
    p.created = next();
    p.saved = next();
    p.power = nextInt();
    p.grade = nextInt();
    p.goldDebt = next();
    return p;
}

// A request that changed nothing, in the same second as the last save, would write the very same row
// (and append the same pages to the WAL) again.
bool sameAsStored(const Player& p, const Player& loaded, std::int64_t now, const HeroStats& hero)
{
    return p == loaded && now == p.saved && hero.power == p.power && hero.grade == p.grade;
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
    return loadWhere(LOCKABLE("SELECT " PLAYER_COLUMNS " FROM players WHERE id = ?1"), "", id);
}

std::optional<Player> SqlPlayerStore::byGuestId(const std::string& guestId)
{
    if (guestId.empty())
        return std::nullopt;
    return loadWhere(LOCKABLE("SELECT " PLAYER_COLUMNS " FROM players WHERE guest_id = ?1"), guestId, 0);
}

std::optional<Player> SqlPlayerStore::byMpid(const std::string& mpid)
{
    if (mpid.empty())
        return std::nullopt;
    return loadWhere(LOCKABLE("SELECT " PLAYER_COLUMNS " FROM players WHERE mpid = ?1"), mpid, 0);
}

void SqlPlayerStore::loadItems(Player& player)
{
    auto q = m_db.query("SELECT kind, level, enchant, atk_added, def_added, spd_added, luk_added, hp_added, "
                        "attribute FROM items WHERE player_id = ?1");
    q.bind(1, player.id);
    while (q.next()) {
        auto kind = q.integer(0);
        if (kind < 0 || kind >= kItemKinds)
            continue;
        Item& item = player.items[static_cast<std::size_t>(kind)];
        // A table shortened since the piece was stored still leaves a valid piece.
        item.level = std::min(static_cast<int>(q.integer(1)), m_data.maxLevel(static_cast<int>(kind)));
        item.enchant = static_cast<int>(q.integer(2));
        item.added = Stats{static_cast<int>(q.integer(3)), static_cast<int>(q.integer(4)),
                           static_cast<int>(q.integer(5)), static_cast<int>(q.integer(6)),
                           static_cast<int>(q.integer(7))};
        item.attribute = static_cast<int>(q.integer(8));
    }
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
    HeroStats hero = computeHeroStats(p, m_data);
    if (loaded && sameAsStored(p, *loaded, now, hero))
        return;
    auto q = m_db.query(
        "UPDATE players SET user_id=?2, name=?3, name_changes=?4, client_type=?5, coin=?6, used_coin=?7, "
        "ruby=?8, "
        "abpotion=?9, roulette_ticket=?10, roulette_total=?11, hearts=?12, heart_changed=?13, stage=?14, "
        "cleared=?15, battled=?16, battle_time=?17, upgraded=?18, successed=?19, failured=?20, "
        "enchanted=?21, "
        "weekly_score=?22, weekly_week=?23, mp_total=?24, mp_win=?25, mp_lose=?26, push_key=?27, "
        "push_enabled=?28, tutorial_done=?29, notice_seen=?30, install_rewarded=?31, ad_day=?32, "
        "ad_count=?33, "
        "power=?34, saved=?35, grade=?36, gold_debt=?37 WHERE id=?1");
    q.with(p.id, p.userId, p.name, p.nameChanges, p.clientType, p.coin, p.usedCoin, p.ruby, p.abpotion,
           p.rouletteTicket, p.rouletteTotal, p.hearts, p.heartChanged, p.stage, p.cleared, p.battled,
           p.battleTime, p.upgraded, p.successed, p.failured, p.enchanted, p.weeklyScore, p.weeklyWeek,
           p.mpTotal, p.mpWin, p.mpLose, p.pushKey, p.pushEnabled ? 1 : 0, p.tutorialDone ? 1 : 0,
           p.noticeSeen, p.installRewarded ? 1 : 0, p.adDay, p.adCount, hero.power, now, hero.grade,
           p.goldDebt);
    q.run();
    for (int kind = 0; kind < kItemKinds; ++kind) {
        Item& item = p.items[static_cast<std::size_t>(kind)];
        if (!item.dirty)
            continue;
        m_db.query(
                "INSERT INTO items (player_id, kind, level, enchant, atk_added, def_added, spd_added, "
                "luk_added, hp_added, attribute) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                "ON CONFLICT (player_id, kind) DO UPDATE SET level=excluded.level, enchant=excluded.enchant, "
                "atk_added=excluded.atk_added, def_added=excluded.def_added, spd_added=excluded.spd_added, "
                "luk_added=excluded.luk_added, hp_added=excluded.hp_added, attribute=excluded.attribute")
            .with(p.id, kind, item.level, item.enchant, item.added.atk, item.added.def, item.added.spd,
                  item.added.luk, item.added.hp, item.attribute)
            .run();
        item.dirty = false;
    }
    for (const auto& entry : p.ledger)
        m_db.query("INSERT INTO ledger (player_id, time, reason, delta, balance) VALUES (?1, ?2, ?3, ?4, ?5)")
            .with(p.id, now, entry.reason, entry.delta, entry.balance)
            .run();
    p.ledger.clear();
}

bool SqlPlayerStore::savesNothing(const Player& player, const Player& loaded, std::int64_t now) const
{
    return sameAsStored(player, loaded, now, computeHeroStats(player, m_data));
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
    const char* ahead; // players strictly ahead of ?1 (the score)
    const char* top;   // the ten best, among those who count
};

const BoardQueries& queriesOf(Board board)
{
    static const BoardQueries power{
        "SELECT count(*) FROM players WHERE power > ?1",
        "SELECT name, mpid, grade, power FROM players WHERE power > 0 ORDER BY power DESC, id LIMIT 10"};
    static const BoardQueries stage{
        "SELECT count(*) FROM players WHERE stage > ?1",
        "SELECT name, mpid, grade, stage FROM players WHERE stage > 0 ORDER BY stage DESC, id LIMIT 10"};
    static const BoardQueries wins{
        "SELECT count(*) FROM players WHERE mp_win > ?1",
        "SELECT name, mpid, grade, mp_win FROM players WHERE mp_win > 0 ORDER BY mp_win DESC, id LIMIT 10"};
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

} // namespace

int SqlPlayerStore::playersAhead(Board board, std::int64_t score)
{
    auto q = m_db.query(queriesOf(board).ahead);
    q.with(score);
    return q.next() ? static_cast<int>(q.integer(0)) : 0;
}

int SqlPlayerStore::weeklyPlayersAhead(std::int64_t score, int week)
{
    auto q = m_db.query("SELECT count(*) FROM players WHERE weekly_week = ?2 AND weekly_score > ?1");
    q.with(score, week);
    return q.next() ? static_cast<int>(q.integer(0)) : 0;
}

std::vector<BoardRow> SqlPlayerStore::topTen(Board board)
{
    std::vector<BoardRow> rows;
    auto q = m_db.query(queriesOf(board).top);
    while (q.next())
        rows.push_back({q.text(0), q.text(1), q.integer(2), q.integer(3)});
    return rows;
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
