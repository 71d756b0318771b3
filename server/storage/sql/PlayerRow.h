#pragma once

#include "Player.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace anvilserver {

class GameData;
class Query;

// How a player is stored, written once for every statement that reads or writes the players table and a
// player's pieces: the single-row queries of SqlPlayerStore and PostgreSQL's batches alike.

using PlayerField =
    std::variant<std::int64_t Player::*, int Player::*, bool Player::*, std::string Player::*>;

struct PlayerColumn
{
    const char* name;
    PlayerField field;
    bool saved; // written back by every save; the others are set when the row is made
};

// The players table's columns, in the order the read queries list them.
inline constexpr PlayerColumn kPlayerColumns[] = {
    {"id", &Player::id, false},
    {"guest_id", &Player::guestId, false},
    {"user_id", &Player::userId, true},
    {"name", &Player::name, true},
    {"name_changes", &Player::nameChanges, true},
    {"mpid", &Player::mpid, false},
    {"client_type", &Player::clientType, true},
    {"coin", &Player::coin, true},
    {"used_coin", &Player::usedCoin, true},
    {"ruby", &Player::ruby, true},
    {"abpotion", &Player::abpotion, true},
    {"roulette_ticket", &Player::rouletteTicket, true},
    {"roulette_total", &Player::rouletteTotal, true},
    {"hearts", &Player::hearts, true},
    {"heart_changed", &Player::heartChanged, true},
    {"stage", &Player::stage, true},
    {"cleared", &Player::cleared, true},
    {"battled", &Player::battled, true},
    {"battle_time", &Player::battleTime, true},
    {"upgraded", &Player::upgraded, true},
    {"successed", &Player::successed, true},
    {"failured", &Player::failured, true},
    {"enchanted", &Player::enchanted, true},
    {"weekly_score", &Player::weeklyScore, true},
    {"weekly_week", &Player::weeklyWeek, true},
    {"mp_total", &Player::mpTotal, true},
    {"mp_win", &Player::mpWin, true},
    {"mp_lose", &Player::mpLose, true},
    {"push_key", &Player::pushKey, true},
    {"push_enabled", &Player::pushEnabled, true},
    {"tutorial_done", &Player::tutorialDone, true},
    {"notice_seen", &Player::noticeSeen, true},
    {"install_rewarded", &Player::installRewarded, true},
    {"ad_day", &Player::adDay, true},
    {"ad_count", &Player::adCount, true},
    {"created", &Player::created, false},
    {"saved", &Player::saved, true},
    {"power", &Player::power, true},
    {"grade", &Player::grade, true},
    {"gold_debt", &Player::goldDebt, true},
};

// "id, guest_id, …": every column above, for a SELECT list.
const std::string& playerColumnList();
// The row's columns from `first` on, in kPlayerColumns' order; the pieces are not read.
Player readPlayer(const Query& row, int first = 0);

// Calls integer(name, value) or text(name, value) for every column save() writes, in order.
template <typename Integer, typename Text>
void forEachSavedValue(const Player& player, const Integer& integer, const Text& text)
{
    for (const PlayerColumn& column : kPlayerColumns) {
        if (!column.saved)
            continue;
        std::visit(
            [&](auto member) {
                const auto& value = player.*member;
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
                    text(column.name, value);
                else
                    integer(column.name, static_cast<std::int64_t>(value));
            },
            column.field);
    }
}

// A piece's stored columns after player_id and kind, in the order itemValues() gives them.
inline constexpr const char* kItemColumns[] = {"level",     "enchant",   "atk_added", "def_added",
                                               "spd_added", "luk_added", "hp_added",  "attribute"};
constexpr std::size_t kItemColumnCount = std::size(kItemColumns);
const std::string& itemColumnList(); // "level, enchant, …"
const std::string&
itemConflictUpdate(); // "ON CONFLICT (player_id, kind) DO UPDATE SET level=excluded.level, …"
std::array<std::int64_t, kItemColumnCount> itemValues(const Item& item);
// Reads "kind" and the piece's columns from `first` on into the player's piece of that kind; a kind
// outside the table is skipped, and a level beyond the kind's best is taken as its best (a table
// shortened since the piece was stored).
void readItem(Player& player, const Query& row, int first, const GameData& data);

// What a save writes. `row` is the player as stored: its save time, power and grade set, no piece marked
// changed and no gold movement pending.
struct PlayerSave
{
    Player row;
    std::array<bool, kItemKinds> changedPieces{};
    std::vector<LedgerEntry> ledger;
};

// The save of `player` (whose changed pieces and pending gold movements it takes), or nothing when it
// would write the very row that is stored: a request that changed nothing, in the same second as the
// last save (it would append the same pages to the log again). `loaded` is the player as the transaction
// read it, or null.
std::optional<PlayerSave> takeSave(Player& player, const Player* loaded, std::int64_t now,
                                   const GameData& data);
bool savesNothing(const Player& player, const Player& loaded, std::int64_t now, const GameData& data);

} // namespace anvilserver
