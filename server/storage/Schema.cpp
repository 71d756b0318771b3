#include "Schema.h"

#include "Database.h"

#include <iterator>

namespace anvilserver {
namespace {

// Each step runs once, in order, in its own transaction. New steps are appended; old ones never change.
const char* const kSteps[] = {
    R"sql(
CREATE TABLE players (
    id INTEGER PRIMARY KEY,
    guest_id TEXT NOT NULL UNIQUE,
    user_id TEXT NOT NULL DEFAULT 'EMPTY',
    name TEXT NOT NULL DEFAULT '',
    name_key TEXT UNIQUE,
    name_changes INTEGER NOT NULL DEFAULT 0,
    mpid TEXT UNIQUE,
    client_type INTEGER NOT NULL DEFAULT 0,
    coin INTEGER NOT NULL DEFAULT 0 CHECK (coin >= 0 AND coin <= 2000000000),
    used_coin INTEGER NOT NULL DEFAULT 0,
    ruby INTEGER NOT NULL DEFAULT 0,
    abpotion INTEGER NOT NULL DEFAULT 0,
    roulette_ticket INTEGER NOT NULL DEFAULT 0,
    roulette_total INTEGER NOT NULL DEFAULT 0,
    hearts INTEGER NOT NULL DEFAULT 0,
    heart_changed INTEGER NOT NULL DEFAULT 0,
    stage INTEGER NOT NULL DEFAULT 0,
    cleared INTEGER NOT NULL DEFAULT 0,
    battled INTEGER NOT NULL DEFAULT 0,
    battle_time INTEGER NOT NULL DEFAULT 0,
    upgraded INTEGER NOT NULL DEFAULT 0,
    successed INTEGER NOT NULL DEFAULT 0,
    failured INTEGER NOT NULL DEFAULT 0,
    enchanted INTEGER NOT NULL DEFAULT 0,
    weekly_score INTEGER NOT NULL DEFAULT 0,
    weekly_week INTEGER NOT NULL DEFAULT 0,
    mp_total INTEGER NOT NULL DEFAULT 0,
    mp_win INTEGER NOT NULL DEFAULT 0,
    mp_lose INTEGER NOT NULL DEFAULT 0,
    push_key TEXT NOT NULL DEFAULT '',
    push_enabled INTEGER NOT NULL DEFAULT 1,
    tutorial_done INTEGER NOT NULL DEFAULT 0,
    notice_seen INTEGER NOT NULL DEFAULT 0,
    install_rewarded INTEGER NOT NULL DEFAULT 0,
    ad_day INTEGER NOT NULL DEFAULT 0,
    ad_count INTEGER NOT NULL DEFAULT 0,
    power INTEGER NOT NULL DEFAULT 0,
    grade INTEGER NOT NULL DEFAULT 1,
    created INTEGER NOT NULL,
    saved INTEGER NOT NULL
);
CREATE INDEX players_power ON players(power DESC);
CREATE INDEX players_stage ON players(stage DESC);
CREATE INDEX players_wins ON players(mp_win DESC);
CREATE TABLE items (
    player_id INTEGER NOT NULL REFERENCES players(id),
    kind INTEGER NOT NULL CHECK (kind BETWEEN 0 AND 9),
    level INTEGER NOT NULL DEFAULT 0,
    enchant INTEGER NOT NULL DEFAULT 0,
    atk_added INTEGER NOT NULL DEFAULT 0,
    def_added INTEGER NOT NULL DEFAULT 0,
    spd_added INTEGER NOT NULL DEFAULT 0,
    luk_added INTEGER NOT NULL DEFAULT 0,
    hp_added INTEGER NOT NULL DEFAULT 0,
    attribute INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (player_id, kind)
);
CREATE TABLE ledger (
    id INTEGER PRIMARY KEY,
    player_id INTEGER NOT NULL REFERENCES players(id),
    time INTEGER NOT NULL,
    reason TEXT NOT NULL,
    delta INTEGER NOT NULL,
    balance INTEGER NOT NULL
);
CREATE INDEX ledger_player ON ledger(player_id);
CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    player_id INTEGER NOT NULL REFERENCES players(id),
    expires INTEGER NOT NULL
);
CREATE INDEX sessions_player ON sessions(player_id);
CREATE TABLE battles (
    player_id INTEGER PRIMARY KEY REFERENCES players(id),
    dungeon INTEGER NOT NULL,
    wave INTEGER NOT NULL,
    enemy_hp INTEGER NOT NULL,
    last_report INTEGER NOT NULL,
    earned INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE receipts (
    receipt_hash TEXT PRIMARY KEY,
    player_id INTEGER NOT NULL REFERENCES players(id),
    price INTEGER NOT NULL,
    time INTEGER NOT NULL
);
CREATE INDEX receipts_player ON receipts(player_id, price);
CREATE TABLE reward_txids (
    txid TEXT PRIMARY KEY,
    player_id INTEGER NOT NULL REFERENCES players(id),
    kind TEXT NOT NULL,
    time INTEGER NOT NULL
);
CREATE TABLE mail (
    id INTEGER PRIMARY KEY,
    player_id INTEGER NOT NULL REFERENCES players(id),
    sender TEXT NOT NULL,
    msg TEXT NOT NULL,
    msgkr TEXT NOT NULL,
    item_type INTEGER NOT NULL,
    item_count INTEGER NOT NULL,
    created INTEGER NOT NULL,
    received INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX mail_player ON mail(player_id, received);
CREATE TABLE coupons (
    code TEXT PRIMARY KEY,
    event TEXT NOT NULL,
    item_type INTEGER NOT NULL,
    item_count INTEGER NOT NULL,
    starts INTEGER NOT NULL,
    expires INTEGER NOT NULL,
    max_uses INTEGER NOT NULL,
    uses INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE coupon_uses (
    code TEXT NOT NULL REFERENCES coupons(code),
    player_id INTEGER NOT NULL REFERENCES players(id),
    event TEXT NOT NULL,
    time INTEGER NOT NULL,
    PRIMARY KEY (code, player_id)
);
CREATE INDEX coupon_uses_event ON coupon_uses(player_id, event);
CREATE TABLE notices (
    id INTEGER PRIMARY KEY,
    text_en TEXT NOT NULL,
    text_kr TEXT NOT NULL,
    created INTEGER NOT NULL
);
CREATE TABLE flags (
    player_id INTEGER NOT NULL REFERENCES players(id),
    flag INTEGER NOT NULL,
    time INTEGER NOT NULL,
    PRIMARY KEY (player_id, flag)
);
CREATE TABLE mp_games (
    id INTEGER PRIMARY KEY,
    master_id INTEGER NOT NULL REFERENCES players(id),
    monster INTEGER NOT NULL,
    created INTEGER NOT NULL,
    started INTEGER NOT NULL DEFAULT 0,
    judged INTEGER NOT NULL DEFAULT 0,
    reward INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE mp_players (
    game_id INTEGER NOT NULL REFERENCES mp_games(id),
    slot INTEGER NOT NULL,
    player_id INTEGER NOT NULL REFERENCES players(id),
    item INTEGER NOT NULL DEFAULT 0,
    checked_in INTEGER NOT NULL DEFAULT 0,
    damage INTEGER NOT NULL DEFAULT 0,
    won INTEGER NOT NULL DEFAULT 0,
    closed INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (game_id, slot),
    UNIQUE (game_id, player_id)
);
)sql",
    // Every counter the rules add to stays within what the client's record holds (an int); values that
    // wrapped before the rules capped them are clamped on the way over. And a player's games are looked up
    // to keep each player in one running game.
    R"sql(
CREATE TABLE players_checked (
    id INTEGER PRIMARY KEY,
    guest_id TEXT NOT NULL UNIQUE,
    user_id TEXT NOT NULL DEFAULT 'EMPTY',
    name TEXT NOT NULL DEFAULT '',
    name_key TEXT UNIQUE,
    name_changes INTEGER NOT NULL DEFAULT 0 CHECK (name_changes BETWEEN 0 AND 2147483647),
    mpid TEXT UNIQUE,
    client_type INTEGER NOT NULL DEFAULT 0,
    coin INTEGER NOT NULL DEFAULT 0 CHECK (coin >= 0 AND coin <= 2000000000),
    used_coin INTEGER NOT NULL DEFAULT 0 CHECK (used_coin >= 0),
    ruby INTEGER NOT NULL DEFAULT 0 CHECK (ruby BETWEEN 0 AND 2147483647),
    abpotion INTEGER NOT NULL DEFAULT 0 CHECK (abpotion BETWEEN 0 AND 2147483647),
    roulette_ticket INTEGER NOT NULL DEFAULT 0 CHECK (roulette_ticket BETWEEN 0 AND 2147483647),
    roulette_total INTEGER NOT NULL DEFAULT 0 CHECK (roulette_total BETWEEN 0 AND 2147483647),
    hearts INTEGER NOT NULL DEFAULT 0 CHECK (hearts BETWEEN 0 AND 2147483647),
    heart_changed INTEGER NOT NULL DEFAULT 0,
    stage INTEGER NOT NULL DEFAULT 0 CHECK (stage BETWEEN 0 AND 2147483647),
    cleared INTEGER NOT NULL DEFAULT 0 CHECK (cleared BETWEEN 0 AND 2147483647),
    battled INTEGER NOT NULL DEFAULT 0 CHECK (battled BETWEEN 0 AND 2147483647),
    battle_time INTEGER NOT NULL DEFAULT 0,
    upgraded INTEGER NOT NULL DEFAULT 0 CHECK (upgraded BETWEEN 0 AND 2147483647),
    successed INTEGER NOT NULL DEFAULT 0 CHECK (successed BETWEEN 0 AND 2147483647),
    failured INTEGER NOT NULL DEFAULT 0 CHECK (failured BETWEEN 0 AND 2147483647),
    enchanted INTEGER NOT NULL DEFAULT 0 CHECK (enchanted BETWEEN 0 AND 2147483647),
    weekly_score INTEGER NOT NULL DEFAULT 0 CHECK (weekly_score BETWEEN 0 AND 2147483647),
    weekly_week INTEGER NOT NULL DEFAULT 0,
    mp_total INTEGER NOT NULL DEFAULT 0 CHECK (mp_total BETWEEN 0 AND 2147483647),
    mp_win INTEGER NOT NULL DEFAULT 0 CHECK (mp_win BETWEEN 0 AND 2147483647),
    mp_lose INTEGER NOT NULL DEFAULT 0 CHECK (mp_lose BETWEEN 0 AND 2147483647),
    push_key TEXT NOT NULL DEFAULT '',
    push_enabled INTEGER NOT NULL DEFAULT 1,
    tutorial_done INTEGER NOT NULL DEFAULT 0,
    notice_seen INTEGER NOT NULL DEFAULT 0,
    install_rewarded INTEGER NOT NULL DEFAULT 0,
    ad_day INTEGER NOT NULL DEFAULT 0,
    ad_count INTEGER NOT NULL DEFAULT 0 CHECK (ad_count BETWEEN 0 AND 2147483647),
    power INTEGER NOT NULL DEFAULT 0 CHECK (power BETWEEN 0 AND 2147483647),
    grade INTEGER NOT NULL DEFAULT 1,
    created INTEGER NOT NULL,
    saved INTEGER NOT NULL
);
INSERT INTO players_checked (
    id, guest_id, user_id, name, name_key, name_changes, mpid, client_type, coin, used_coin, ruby, abpotion,
    roulette_ticket, roulette_total, hearts, heart_changed, stage, cleared, battled, battle_time, upgraded,
    successed, failured, enchanted, weekly_score, weekly_week, mp_total, mp_win, mp_lose, push_key,
    push_enabled, tutorial_done, notice_seen, install_rewarded, ad_day, ad_count, power, grade, created,
    saved)
SELECT
    id, guest_id, user_id, name, name_key, max(0, min(name_changes, 2147483647)), mpid, client_type,
    max(0, min(coin, 2000000000)), max(0, used_coin), max(0, min(ruby, 2147483647)),
    max(0, min(abpotion, 2147483647)), max(0, min(roulette_ticket, 2147483647)),
    max(0, min(roulette_total, 2147483647)), max(0, min(hearts, 2147483647)), heart_changed,
    max(0, min(stage, 2147483647)), max(0, min(cleared, 2147483647)), max(0, min(battled, 2147483647)),
    battle_time, max(0, min(upgraded, 2147483647)), max(0, min(successed, 2147483647)),
    max(0, min(failured, 2147483647)), max(0, min(enchanted, 2147483647)),
    max(0, min(weekly_score, 2147483647)), weekly_week, max(0, min(mp_total, 2147483647)),
    max(0, min(mp_win, 2147483647)), max(0, min(mp_lose, 2147483647)), push_key, push_enabled, tutorial_done,
    notice_seen, install_rewarded, ad_day, max(0, min(ad_count, 2147483647)), max(0, min(power, 2147483647)),
    grade, created, saved
FROM players;
DROP TABLE players;
ALTER TABLE players_checked RENAME TO players;
CREATE INDEX players_power ON players(power DESC);
CREATE INDEX players_stage ON players(stage DESC);
CREATE INDEX players_wins ON players(mp_win DESC);
CREATE INDEX mp_players_player ON mp_players(player_id); -- a player's running games
)sql",
    // The operator console: its accounts and sessions, the append-only audit trail, the store receipts the
    // charge rules refused (the credited ones are the receipts table), and what its pages look up by.
    R"sql(
CREATE TABLE operators (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    role TEXT NOT NULL CHECK (role IN ('support', 'admin')),
    password_hash TEXT NOT NULL,
    created INTEGER NOT NULL
);
CREATE TABLE console_sessions (
    token_hash TEXT PRIMARY KEY,
    operator_id INTEGER NOT NULL REFERENCES operators(id),
    expires INTEGER NOT NULL
);
CREATE TABLE audit (
    id INTEGER PRIMARY KEY,
    time INTEGER NOT NULL,
    operator_name TEXT NOT NULL,
    action TEXT NOT NULL,
    player_id INTEGER NOT NULL DEFAULT 0,
    before_state TEXT NOT NULL,
    after_state TEXT NOT NULL
);
CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END;
CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END;
CREATE TABLE charge_refusals (
    id INTEGER PRIMARY KEY,
    receipt_hash TEXT NOT NULL,
    player_id INTEGER NOT NULL REFERENCES players(id),
    price INTEGER NOT NULL,
    result INTEGER NOT NULL,
    time INTEGER NOT NULL
);
CREATE INDEX charge_refusals_time ON charge_refusals(time);
CREATE INDEX receipts_time ON receipts(time);
CREATE INDEX ledger_time ON ledger(time);
CREATE INDEX players_name ON players(name);
CREATE INDEX mp_games_running ON mp_games(judged, started);
)sql",
    // Store purchases as the stores deliver them: the store, order and product of a receipt and what it
    // credited (a refund takes back exactly that), why a receipt was refused, the refunds the stores
    // report (one per purchase; one of a purchase never credited refuses its receipt later), and the gold a
    // refunded player still owes.
    R"sql(
ALTER TABLE players ADD COLUMN gold_debt INTEGER NOT NULL DEFAULT 0 CHECK (gold_debt >= 0);
ALTER TABLE receipts ADD COLUMN store TEXT NOT NULL DEFAULT 'test';
ALTER TABLE receipts ADD COLUMN order_id TEXT NOT NULL DEFAULT '';
ALTER TABLE receipts ADD COLUMN product_id TEXT NOT NULL DEFAULT '';
ALTER TABLE receipts ADD COLUMN coin INTEGER NOT NULL DEFAULT 0;
ALTER TABLE receipts ADD COLUMN abpotion INTEGER NOT NULL DEFAULT 0;
ALTER TABLE receipts ADD COLUMN hearts INTEGER NOT NULL DEFAULT 0;
ALTER TABLE charge_refusals ADD COLUMN store TEXT NOT NULL DEFAULT 'test';
ALTER TABLE charge_refusals ADD COLUMN order_id TEXT NOT NULL DEFAULT '';
ALTER TABLE charge_refusals ADD COLUMN reason TEXT NOT NULL DEFAULT '';
CREATE TABLE refunds (
    receipt_hash TEXT PRIMARY KEY,
    store TEXT NOT NULL,
    order_id TEXT NOT NULL,
    player_id INTEGER REFERENCES players(id),
    coin_taken INTEGER NOT NULL,
    debt_added INTEGER NOT NULL,
    source TEXT NOT NULL,
    time INTEGER NOT NULL
);
CREATE INDEX refunds_time ON refunds(time);
)sql",
    // Fair play: the players an operator has suspended (while a row is here every request of the player is
    // refused), the damage reports already credited in each dungeon fight, and what each winner of a
    // multiplayer game was paid (the daily caps may pay less than the game's reward).
    R"sql(
CREATE TABLE suspensions (
    player_id INTEGER PRIMARY KEY REFERENCES players(id),
    since INTEGER NOT NULL,
    operator_name TEXT NOT NULL,
    reason TEXT NOT NULL
);
CREATE TABLE battle_reports (
    player_id INTEGER NOT NULL REFERENCES players(id),
    report TEXT NOT NULL,
    PRIMARY KEY (player_id, report)
);
ALTER TABLE mp_players ADD COLUMN paid INTEGER NOT NULL DEFAULT 0;
CREATE INDEX mp_games_started ON mp_games(started);
)sql",
    // The rankings are counted in memory (RankIndex), so the scores need no index; without one, a save that
    // changes a score changes no indexed column.
    R"sql(
DROP INDEX players_power;
DROP INDEX players_stage;
DROP INDEX players_wins;
)sql",
    // REPLACE removes the row it conflicts with without firing delete triggers: an insert that would meet
    // an audit row already there is refused before it reaches it. And the console's changes keep the id of
    // the form submission they carried out, so that one arriving twice is carried out once.
    R"sql(
CREATE TRIGGER audit_no_replace BEFORE INSERT ON audit WHEN EXISTS (SELECT 1 FROM audit WHERE id = NEW.id)
BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END;
CREATE TABLE console_requests (
    operator_id INTEGER NOT NULL REFERENCES operators(id),
    request_id TEXT NOT NULL,
    time INTEGER NOT NULL,
    reply TEXT NOT NULL,
    PRIMARY KEY (operator_id, request_id)
);
CREATE INDEX console_requests_time ON console_requests(time);
)sql",
};

} // namespace

void migrateSchema(Database& db)
{
    int version = 0;
    {
        auto query = db.query("PRAGMA user_version");
        if (query.next())
            version = static_cast<int>(query.integer(0));
    }
    const int target = static_cast<int>(std::size(kSteps));
    if (version >= target)
        return;
    // A step may rebuild a table others refer to (SQLite cannot add a CHECK to a column in place): with
    // foreign keys enforced, dropping the old table would fail. They are checked before each commit.
    db.execute("PRAGMA foreign_keys=OFF");
    for (int step = version; step < target; ++step) {
        db.execute("BEGIN IMMEDIATE");
        try {
            db.execute(kSteps[step]);
            if (db.query("PRAGMA foreign_key_check").next())
                throw DatabaseError("schema step " + std::to_string(step + 1) + " breaks a foreign key");
            db.execute(("PRAGMA user_version=" + std::to_string(step + 1)).c_str());
            db.execute("COMMIT");
        } catch (...) {
            db.execute("ROLLBACK");
            db.execute("PRAGMA foreign_keys=ON");
            throw;
        }
    }
    db.execute("PRAGMA foreign_keys=ON");
}

} // namespace anvilserver
