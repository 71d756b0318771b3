#include "PgPlayerBatch.h"

#include "PgPipeline.h"
#include "PlayerRow.h"
#include "SqlPlayerStore.h"

#include <algorithm>
#include <map>
#include <optional>

namespace anvilserver {
namespace {

// A write asked the store for a player the batch has not locked: it runs on its own, which keeps every
// batch's locks in id order.
struct RunOnItsOwn
{
};

// A PostgreSQL array literal in text form, for a parameter typed bigint[] or text[].
class ArrayText
{
public:
    void add(std::int64_t value) { next() += std::to_string(value); }
    void add(const std::string& text)
    {
        std::string& out = next();
        out += '"';
        for (char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    std::string take() { return (m_text.empty() ? "{" : m_text) + "}"; }

private:
    std::string& next() { return m_text += m_text.empty() ? "{" : ","; }
    std::string m_text;
};

struct BatchStatements
{
    std::string lock, pieces, write;

    BatchStatements()
    {
        lock = "SELECT " + playerColumnList() +
               " FROM players WHERE id = ANY(?1::bigint[]) ORDER BY id FOR UPDATE SKIP LOCKED";
        pieces =
            "SELECT player_id, kind, " + itemColumnList() + " FROM items WHERE player_id = ANY(?1::bigint[])";
        std::string sets, arrays = "?1::bigint[]", names = "id";
        int parameter = 1;
        auto column = [&](const char* name, const char* type) {
            sets += std::string(sets.empty() ? "" : ", ") + name + " = v." + name;
            arrays += ", ?" + std::to_string(++parameter) + "::" + type + "[]";
            names += std::string(", ") + name;
        };
        forEachSavedValue(
            Player{}, [&](const char* name, std::int64_t) { column(name, "bigint"); },
            [&](const char* name, const std::string&) { column(name, "text"); });
        std::string pieceArrays;
        for (std::size_t i = 0; i < 2 + kItemColumnCount; ++i)
            pieceArrays += (i ? ", ?" : "?") + std::to_string(++parameter) + "::bigint[]";
        std::string ledgerArrays;
        for (const char* type : {"bigint", "bigint", "text", "bigint", "bigint"})
            ledgerArrays +=
                (ledgerArrays.empty() ? "?" : ", ?") + std::to_string(++parameter) + "::" + type + "[]";
        // One statement: the rows, the pieces and the gold movements (in the order the writes made them, so
        // that each balance follows the one before).
        write = "WITH row_changes AS (UPDATE players AS p SET " + sets + " FROM unnest(" + arrays +
                ") AS v(" + names +
                ") WHERE p.id = v.id RETURNING 1), piece_changes AS (INSERT INTO items (player_id, kind, " +
                itemColumnList() + ") SELECT * FROM unnest(" + pieceArrays + ") " + itemConflictUpdate() +
                " RETURNING 1) INSERT INTO ledger (player_id, time, reason, delta, balance) SELECT v.player, "
                "v.time, v.reason, v.delta, v.balance FROM unnest(" +
                ledgerArrays + ") WITH ORDINALITY AS v(player, time, reason, delta, balance, n) ORDER BY v.n";
    }
};

const BatchStatements& statements()
{
    static const BatchStatements texts;
    return texts;
}

// An operator's suspensions of the batch's players.
constexpr const char* kSuspensions =
    "SELECT player_id, since, operator_name, reason FROM suspensions WHERE player_id = ANY(?1::bigint[])";
// The latest notice (the row without a player), then the players' unreceived mail by the time it came.
constexpr const char* kNoticeAndMail =
    "SELECT NULL::bigint, NULL::bigint, coalesce(max(id), 0) FROM notices UNION ALL "
    "SELECT player_id, created, count(*) FROM mail WHERE player_id = ANY(?1::bigint[]) AND received = 0 "
    "GROUP BY player_id, created";

// A locked player as the batch holds it: as stored, with what the writes before have changed.
struct HeldPlayer
{
    Player stored;
    std::optional<Suspension> suspension;
    std::vector<std::pair<std::int64_t, std::int64_t>> unreceivedMail; // (created, letters)
    bool changed = false;
    std::array<bool, kItemKinds> changedPieces{};
};

struct LedgerRow
{
    std::int64_t player, time;
    LedgerEntry entry;
};

// The connection what a write asks beyond the batch goes through: it opens a savepoint of the write's own
// on first use, so that a write that then fails leaves nothing behind.
class SavepointConnection final : public SqlConnection
{
public:
    explicit SavepointConnection(PgConnection& db) : m_db(db) {}

    Query query(const char* sql) override
    {
        if (!m_open) {
            m_db.execute("SAVEPOINT request");
            m_open = true;
        }
        return m_db.query(sql);
    }
    void end(bool keep)
    {
        if (m_open)
            m_db.execute(keep ? "RELEASE SAVEPOINT request"
                              : "ROLLBACK TO SAVEPOINT request; RELEASE SAVEPOINT request");
        m_open = false;
    }

private:
    PgConnection& m_db;
    bool m_open = false;
};

// What one write's work sees: its player, suspension, mail count and the notice from memory, its save kept in
// memory until the work has returned; anything else from the database, through its savepoint.
class BatchedStore final : public SqlPlayerStore
{
public:
    BatchedStore(SavepointConnection& db, HeldPlayer& held, std::int64_t latestNotice, const GameData& data)
        : SqlPlayerStore(db, data, RowLocks::ForUpdate), m_held(held), m_latestNotice(latestNotice),
          m_data(data)
    {
    }

    std::optional<Player> byId(std::int64_t id) override
    {
        if (id != m_held.stored.id)
            throw RunOnItsOwn{};
        return m_saved ? m_saved->row : m_held.stored;
    }
    std::optional<Player> byGuestId(const std::string&) override { throw RunOnItsOwn{}; }
    std::optional<Suspension> suspension(std::int64_t playerId) override
    {
        if (playerId != m_held.stored.id)
            return SqlPlayerStore::suspension(playerId);
        return m_held.suspension;
    }
    std::optional<Player> byMpid(const std::string&) override { throw RunOnItsOwn{}; }

    void save(Player& player, const Player* loaded, std::int64_t now) override
    {
        if (player.id != m_held.stored.id)
            throw RunOnItsOwn{};
        auto save = takeSave(player, loaded, now, m_data);
        if (!save)
            return;
        for (LedgerEntry& entry : save->ledger)
            m_ledger.push_back({player.id, now, std::move(entry)});
        if (m_saved)
            for (int kind = 0; kind < kItemKinds; ++kind)
                save->changedPieces[static_cast<std::size_t>(kind)] |=
                    m_saved->changedPieces[static_cast<std::size_t>(kind)];
        m_saved = std::move(save);
    }
    bool savesNothing(const Player& player, const Player& loaded, std::int64_t now) const override
    {
        return anvilserver::savesNothing(player, loaded, now, m_data);
    }
    int unreadMail(std::int64_t playerId, std::int64_t keptSince) override
    {
        if (playerId != m_held.stored.id)
            return SqlPlayerStore::unreadMail(playerId, keptSince);
        std::int64_t letters = 0;
        for (auto [created, count] : m_held.unreceivedMail)
            letters += created > keptSince ? count : 0;
        return static_cast<int>(letters);
    }
    std::int64_t latestNoticeId() override { return m_latestNotice; }

    // The work has returned: its changes become the player the next write sees.
    void keep(std::vector<LedgerRow>& ledger)
    {
        if (!m_saved)
            return;
        m_held.stored = std::move(m_saved->row);
        m_held.changed = true;
        for (int kind = 0; kind < kItemKinds; ++kind)
            m_held.changedPieces[static_cast<std::size_t>(kind)] |=
                m_saved->changedPieces[static_cast<std::size_t>(kind)];
        for (LedgerRow& row : m_ledger)
            ledger.push_back(std::move(row));
    }

private:
    HeldPlayer& m_held;
    const std::int64_t m_latestNotice;
    const GameData& m_data;
    std::optional<PlayerSave> m_saved;
    std::vector<LedgerRow> m_ledger;
};

std::string idArray(const std::vector<std::int64_t>& ids)
{
    ArrayText array;
    for (std::int64_t id : ids)
        array.add(id);
    return array.take();
}

// Step 1: BEGIN, the locks, and what the works read.
std::map<std::int64_t, HeldPlayer> lockAndRead(PgConnection& db, const GameData& data,
                                               const std::vector<std::int64_t>& ids,
                                               std::int64_t& latestNotice)
{
    const BatchStatements& sql = statements();
    const std::string players = idArray(ids);
    PgPipeline pipeline(db);
    pipeline.add("BEGIN");
    Query locked = pipeline.add(sql.lock.c_str());
    locked.bind(1, players);
    Query pieces = pipeline.add(sql.pieces.c_str());
    pieces.bind(1, players);
    Query suspensions = pipeline.add(kSuspensions);
    suspensions.bind(1, players);
    Query noticeAndMail = pipeline.add(kNoticeAndMail);
    noticeAndMail.bind(1, players);
    pipeline.run();

    std::map<std::int64_t, HeldPlayer> held;
    while (locked.next()) {
        Player player = readPlayer(locked);
        const std::int64_t id = player.id;
        held[id].stored = std::move(player);
    }
    while (pieces.next())
        if (auto found = held.find(pieces.integer(0)); found != held.end())
            readItem(found->second.stored, pieces, 1, data);
    while (suspensions.next())
        if (auto found = held.find(suspensions.integer(0)); found != held.end())
            found->second.suspension =
                Suspension{suspensions.integer(1), suspensions.text(2), suspensions.text(3)};
    latestNotice = 0;
    while (noticeAndMail.next()) {
        if (noticeAndMail.isNull(0))
            latestNotice = noticeAndMail.integer(2);
        else if (auto found = held.find(noticeAndMail.integer(0)); found != held.end())
            found->second.unreceivedMail.emplace_back(noticeAndMail.integer(1), noticeAndMail.integer(2));
    }
    return held;
}

// Step 3: the changes and the commit.
void writeAndCommit(PgConnection& db, const std::map<std::int64_t, HeldPlayer>& held,
                    const std::vector<LedgerRow>& ledger)
{
    std::vector<ArrayText> rowColumns(1), pieceColumns(2 + kItemColumnCount), ledgerColumns(5);
    for (const auto& [id, player] : held) {
        if (!player.changed)
            continue;
        rowColumns[0].add(id);
        std::size_t column = 1;
        auto add = [&](const auto& value) {
            if (column == rowColumns.size())
                rowColumns.emplace_back();
            rowColumns[column++].add(value);
        };
        forEachSavedValue(
            player.stored, [&](const char*, std::int64_t value) { add(value); },
            [&](const char*, const std::string& value) { add(value); });
        for (int kind = 0; kind < kItemKinds; ++kind) {
            if (!player.changedPieces[static_cast<std::size_t>(kind)])
                continue;
            pieceColumns[0].add(id);
            pieceColumns[1].add(kind);
            const auto values = itemValues(player.stored.items[static_cast<std::size_t>(kind)]);
            for (std::size_t i = 0; i < kItemColumnCount; ++i)
                pieceColumns[2 + i].add(values[i]);
        }
    }
    for (const LedgerRow& row : ledger) {
        ledgerColumns[0].add(row.player);
        ledgerColumns[1].add(row.time);
        ledgerColumns[2].add(row.entry.reason);
        ledgerColumns[3].add(row.entry.delta);
        ledgerColumns[4].add(row.entry.balance);
    }
    PgPipeline pipeline(db);
    std::optional<Query> write;
    if (rowColumns.size() > 1) { // a player changed (gold moves and pieces change only with a save)
        write.emplace(pipeline.add(statements().write.c_str()));
        int parameter = 0;
        for (auto* columns : {&rowColumns, &pieceColumns, &ledgerColumns})
            for (ArrayText& column : *columns)
                write->bind(++parameter, column.take());
    }
    pipeline.add("COMMIT");
    pipeline.run();
}

void decideAll(const std::vector<PlayerWrite*>& writes, PlayerWrite::Outcome outcome,
               std::exception_ptr error = nullptr)
{
    for (PlayerWrite* write : writes) {
        write->outcome = outcome;
        write->error = error;
    }
}

} // namespace

std::vector<BoardScores> runPlayerBatch(PgConnection& db, const GameData& data,
                                        const std::vector<PlayerWrite*>& writes)
{
    std::vector<std::int64_t> ids;
    for (const PlayerWrite* write : writes)
        ids.push_back(write->playerId);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    std::map<std::int64_t, HeldPlayer> held;
    std::vector<LedgerRow> ledger;
    try {
        std::int64_t latestNotice = 0;
        held = lockAndRead(db, data, ids, latestNotice);
        SavepointConnection requestConnection(db);
        for (PlayerWrite* write : writes) {
            write->outcome = PlayerWrite::Outcome::OnItsOwn;
            write->error = nullptr;
            auto player = held.find(write->playerId);
            if (player == held.end())
                continue; // locked by another transaction, or no such player
            BatchedStore store(requestConnection, player->second, latestNotice, data);
            try {
                (*write->work)(store);
                requestConnection.end(true);
                store.keep(ledger);
                write->outcome = PlayerWrite::Outcome::Committed;
            } catch (const RunOnItsOwn&) {
                requestConnection.end(false);
            } catch (const PgError& e) {
                if (e.connectionLost)
                    throw;
                // Its own statement failed (a key another transaction took first, say): the savepoint
                // undoes it, and the write runs again alone, where such a race is run again.
                requestConnection.end(false);
            } catch (...) {
                requestConnection.end(false);
                write->outcome = PlayerWrite::Outcome::Failed;
                write->error = std::current_exception();
            }
        }
    } catch (...) {
        // Nothing was committed: every write is decided again on its own.
        db.rollback();
        decideAll(writes, PlayerWrite::Outcome::OnItsOwn);
        return {};
    }
    try {
        writeAndCommit(db, held, ledger);
    } catch (const PgError& e) {
        db.rollback();
        if (e.connectionLost) {
            // The commit may or may not have been applied: each request gets the storage error, as a
            // single request whose connection broke while committing does.
            decideAll(writes, PlayerWrite::Outcome::Failed, std::current_exception());
            return {};
        }
        // The server refused (a constraint, a lock timeout): nothing of the batch was kept.
        decideAll(writes, PlayerWrite::Outcome::OnItsOwn);
        return {};
    }
    std::vector<BoardScores> saved;
    for (const auto& [id, player] : held)
        if (player.changed)
            saved.push_back(boardScoresOf(player.stored));
    return saved;
}

} // namespace anvilserver
