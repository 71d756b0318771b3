/*
 * Holds the database schema as a list of SQL steps and brings a database up to date with it.
 * SQLite's user_version stores how many steps a database has been through, so it is also the index
 * of the next one to run. Each step commits together with its new version number, so an
 * interrupted upgrade resumes at the step that did not finish. The tables carry part of the game's
 * rules themselves, as CHECK, UNIQUE and PRIMARY KEY constraints.
 */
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
};

} // namespace

// Must run before anything else uses the tables; the write queue calls it in its constructor,
// ahead of starting its writer thread. A database that is already current is only read. The first
// failing step stops the upgrade and its exception reaches the caller, while the steps before it
// stay committed.
void migrateSchema(Database& db)
{
    // A new SQLite file reports user_version 0, so it goes through the list from the start.
    int version = 0;
    {
        // The inner block ends this query before the first BEGIN, so no read statement is still
        // open on the connection while the steps run.
        auto query = db.query("PRAGMA user_version");
        if (query.next())
            version = static_cast<int>(query.integer(0));
    }
    // The target follows from the length of the list, so appending a step is enough to have it
    // applied. Removing or reordering entries would make stored version numbers point at the wrong
    // steps.
    const int target = static_cast<int>(std::size(kSteps));
    // With one step in the list, a new file has version 0 and target 1: step 0 runs and stores 1.
    // At the next start version equals target and the loop body is skipped, as it is for a
    // database whose version is higher than the target.
    for (int step = version; step < target; ++step) {
        // IMMEDIATE takes the write lock at once, so a competing writer is met here and not
        // halfway through the step.
        db.execute("BEGIN IMMEDIATE");
        try {
            // One call runs all statements of the step. SQLite's CREATE TABLE and CREATE INDEX are
            // transactional, so a failure in a late statement also undoes the tables created
            // before it. Columns that are UNIQUE but may be NULL, such as name_key and mpid,
            // accept many NULL rows, because SQLite treats NULLs as distinct.
            db.execute(kSteps[step]);
            db.execute(("PRAGMA user_version=" + std::to_string(step + 1)).c_str());
            db.execute("COMMIT");
        } catch (...) {
            // Ends the transaction before the exception leaves, so the connection is not left
            // inside it.
            db.execute("ROLLBACK");
            throw;
        }
    }
}

} // namespace anvilserver
