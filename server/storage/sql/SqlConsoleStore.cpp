#include "SqlConsoleStore.h"

#include "Query.h"

namespace anvilserver {
namespace {

const char* roleName(OperatorRole role)
{
    return role == OperatorRole::Admin ? "admin" : "support";
}

OperatorRole roleNamed(const std::string& name)
{
    return name == "admin" ? OperatorRole::Admin : OperatorRole::Support;
}

// LIKE's own wildcards in a search text match themselves.
std::string likePattern(const std::string& text)
{
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

constexpr const char* kSummaryColumns = "SELECT id, guest_id, user_id, name, coin, saved FROM players ";

std::vector<PlayerSummary> summaries(Query& q)
{
    std::vector<PlayerSummary> players;
    while (q.next())
        players.push_back({q.integer(0), q.text(1), q.text(2), q.text(3), q.integer(4), q.integer(5)});
    return players;
}

} // namespace

bool SqlConsoleStore::addOperator(const std::string& name, OperatorRole role, const std::string& passwordHash,
                                  std::int64_t now)
{
    return m_db.query("INSERT INTO operators (name, role, password_hash, created) VALUES (?1, ?2, ?3, ?4) "
                      "ON CONFLICT DO NOTHING")
               .with(name, roleName(role), passwordHash, now)
               .run() != 0;
}

std::optional<OperatorAccount> SqlConsoleStore::operatorNamed(const std::string& name)
{
    auto q = m_db.query("SELECT id, name, role, password_hash FROM operators WHERE name = ?1");
    q.with(name);
    if (!q.next())
        return std::nullopt;
    return OperatorAccount{q.integer(0), q.text(1), roleNamed(q.text(2)), q.text(3)};
}

bool SqlConsoleStore::setOperatorPassword(const std::string& name, const std::string& passwordHash)
{
    if (m_db.query("UPDATE operators SET password_hash = ?2 WHERE name = ?1")
            .with(name, passwordHash)
            .run() == 0)
        return false;
    m_db.query("DELETE FROM console_sessions WHERE operator_id = (SELECT id FROM operators WHERE name = ?1)")
        .with(name)
        .run();
    return true;
}

void SqlConsoleStore::openConsoleSession(const std::string& tokenHash, std::int64_t operatorId,
                                         std::int64_t now, std::int64_t expires)
{
    m_db.query("DELETE FROM console_sessions WHERE expires <= ?1").with(now).run();
    m_db.query("INSERT INTO console_sessions (token_hash, operator_id, expires) VALUES (?1, ?2, ?3)")
        .with(tokenHash, operatorId, expires)
        .run();
}

std::optional<ConsoleSession> SqlConsoleStore::consoleSession(const std::string& tokenHash, std::int64_t now)
{
    auto q =
        m_db.query("SELECT o.id, o.name, o.role, s.expires FROM console_sessions s "
                   "JOIN operators o ON o.id = s.operator_id WHERE s.token_hash = ?1 AND s.expires > ?2");
    q.with(tokenHash, now);
    if (!q.next())
        return std::nullopt;
    return ConsoleSession{q.integer(0), q.text(1), roleNamed(q.text(2)), q.integer(3)};
}

void SqlConsoleStore::closeConsoleSession(const std::string& tokenHash)
{
    m_db.query("DELETE FROM console_sessions WHERE token_hash = ?1").with(tokenHash).run();
}

std::vector<PlayerSummary> SqlConsoleStore::findPlayers(const std::string& query, bool bothEnds, int limit)
{
    // A guest id's shown start and end are compared with the query's own first and last characters; more of
    // the query is not compared, so a search tells nothing of the characters the console hides. (A whole
    // guest id is found by its two ends: the rest is not needed to tell it from the others.)
    static const std::string sql = [] {
        const std::string shown = std::to_string(kGuestIdShownChars);
        const std::string start = "substr(guest_id, 1, " + shown + ") = ?3";
        const std::string end =
            "substr(guest_id, length(guest_id) - " + std::to_string(kGuestIdShownChars - 1) + ") = ?4";
        return std::string(kSummaryColumns) +
               "WHERE CAST(id AS TEXT) = ?1 OR guest_id = ?1 OR (user_id = ?1 AND user_id <> 'EMPTY') "
               "OR lower(name) LIKE lower(?2) ESCAPE '\\' OR (length(guest_id) >= " +
               std::to_string(kGuestIdShortestShown) + " AND ((" + start + " AND " + end +
               ") OR (CAST(?5 AS BIGINT) = 0 AND (" + start + " OR " + end + ")))) ORDER BY id LIMIT ?6";
    }();
    const bool longEnough = query.size() >= kGuestIdShownChars;
    auto q = m_db.query(sql.c_str());
    q.with(query, likePattern(query), longEnough ? query.substr(0, kGuestIdShownChars) : std::string(),
           longEnough ? query.substr(query.size() - kGuestIdShownChars) : std::string(), bothEnds ? 1 : 0,
           limit);
    return summaries(q);
}

std::vector<PlayerSummary> SqlConsoleStore::playersNamed(const std::string& id, int limit)
{
    static const std::string sql = std::string(kSummaryColumns) +
                                   "WHERE CAST(id AS TEXT) = ?1 OR name = ?1 OR (user_id = ?1 AND user_id <> "
                                   "'EMPTY') ORDER BY id LIMIT ?2";
    auto q = m_db.query(sql.c_str());
    q.with(id, limit);
    return summaries(q);
}

int SqlConsoleStore::playerCount()
{
    auto q = m_db.query("SELECT count(*) FROM players");
    return q.next() ? static_cast<int>(q.integer(0)) : 0;
}

std::vector<HistoryEntry> SqlConsoleStore::playerHistory(std::int64_t playerId, int offset, int limit)
{
    auto q = m_db.query("SELECT id, time, reason, delta, balance FROM ledger WHERE player_id = ?1 "
                        "ORDER BY id DESC LIMIT ?2 OFFSET ?3");
    q.with(playerId, limit, offset);
    std::vector<HistoryEntry> history;
    while (q.next())
        history.push_back({q.integer(0), q.integer(1), q.text(2), q.integer(3), q.integer(4)});
    return history;
}

std::vector<PurchaseEntry> SqlConsoleStore::purchases(std::optional<std::int64_t> playerId, int offset,
                                                      int limit)
{
    // Player 0 stands for everyone (no player has index 0); a refund of a purchase never credited has no
    // player and is listed only then. Numbers whose column a database cannot tell from the statement are
    // cast, here and below.
    auto q = m_db.query(
        "SELECT r.time, r.player_id, r.price, 100, r.receipt_hash, r.store, r.order_id, '', "
        "coalesce(f.time, 0), coalesce(f.coin_taken, 0), coalesce(f.debt_added, 0), coalesce(f.source, '') "
        "FROM receipts r LEFT JOIN refunds f ON f.receipt_hash = r.receipt_hash "
        "WHERE CAST(?3 AS BIGINT) IN (0, r.player_id) "
        "UNION ALL SELECT time, player_id, price, result, receipt_hash, store, order_id, reason, 0, 0, 0, '' "
        "FROM charge_refusals WHERE CAST(?3 AS BIGINT) IN (0, player_id) "
        "UNION ALL SELECT time, 0, 0, 0, receipt_hash, store, order_id, '', time, 0, 0, source FROM refunds "
        "WHERE player_id IS NULL AND CAST(?3 AS BIGINT) = 0 "
        "ORDER BY 1 DESC LIMIT ?1 OFFSET ?2");
    q.with(limit, offset, playerId.value_or(0));
    std::vector<PurchaseEntry> entries;
    while (q.next())
        entries.push_back({q.integer(0), q.integer(1), static_cast<int>(q.integer(2)),
                           static_cast<int>(q.integer(3)), q.text(4), q.text(5), q.text(6), q.text(7),
                           q.integer(8), q.integer(9), q.integer(10), q.text(11)});
    return entries;
}

bool SqlConsoleStore::suspend(std::int64_t playerId, const Suspension& s)
{
    return m_db.query("INSERT INTO suspensions (player_id, since, operator_name, reason) VALUES (?1, ?2, ?3, "
                      "?4) "
                      "ON CONFLICT DO NOTHING")
               .with(playerId, s.since, s.operatorName, s.reason)
               .run() != 0;
}

std::optional<Suspension> SqlConsoleStore::restore(std::int64_t playerId)
{
    auto q =
        m_db.query("DELETE FROM suspensions WHERE player_id = ?1 RETURNING since, operator_name, reason");
    q.with(playerId);
    if (!q.next())
        return std::nullopt;
    return Suspension{q.integer(0), q.text(1), q.text(2)};
}

PurchaseTotals SqlConsoleStore::purchaseTotals()
{
    auto q = m_db.query("SELECT (SELECT count(*) FROM receipts), (SELECT count(*) FROM charge_refusals)");
    return q.next() ? PurchaseTotals{q.integer(0), q.integer(1)} : PurchaseTotals{};
}

int SqlConsoleStore::mailEveryone(const MailEntry& mail, std::int64_t now)
{
    return m_db
        .query(
            "INSERT INTO mail (player_id, sender, msg, msgkr, item_type, item_count, created) "
            "SELECT id, ?1, ?2, ?3, CAST(?4 AS BIGINT), CAST(?5 AS BIGINT), CAST(?6 AS BIGINT) FROM players")
        .with(mail.sender, mail.msg, mail.msgkr, mail.itemType, mail.itemCount, now)
        .run();
}

bool SqlConsoleStore::addCoupon(const std::string& code, const Coupon& c)
{
    return m_db.query("INSERT INTO coupons (code, event, item_type, item_count, starts, expires, max_uses) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT DO NOTHING")
               .with(code, c.event, c.itemType, c.itemCount, c.starts, c.expires, c.maxUses)
               .run() != 0;
}

std::vector<CouponEntry> SqlConsoleStore::coupons()
{
    auto q = m_db.query("SELECT code, event, item_type, item_count, starts, expires, max_uses, uses "
                        "FROM coupons ORDER BY starts DESC, code");
    std::vector<CouponEntry> entries;
    while (q.next())
        entries.push_back({q.text(0),
                           {q.text(1), q.integer(2), q.integer(3), q.integer(4), q.integer(5), q.integer(6),
                            q.integer(7)}});
    return entries;
}

std::int64_t SqlConsoleStore::setNotice(const std::string& textEn, const std::string& textKr,
                                        std::int64_t now)
{
    auto q = m_db.query("INSERT INTO notices (text_en, text_kr, created) VALUES (?1, ?2, ?3) RETURNING id");
    q.with(textEn, textKr, now);
    return q.next() ? q.integer(0) : 0;
}

bool SqlConsoleStore::claimRequest(std::int64_t operatorId, const std::string& requestId, std::int64_t now,
                                   std::string& reply)
{
    m_db.query("DELETE FROM console_requests WHERE time < ?1").with(now - 86400).run();
    // A second claim of the same id waits here until the first one's transaction has ended, and then
    // meets its row (or, when that transaction failed, makes its own).
    if (m_db.query(
                "INSERT INTO console_requests (operator_id, request_id, time, reply) VALUES (?1, ?2, ?3, '') "
                "ON CONFLICT DO NOTHING")
            .with(operatorId, requestId, now)
            .run() != 0)
        return true;
    auto q = m_db.query("SELECT reply FROM console_requests WHERE operator_id = ?1 AND request_id = ?2");
    q.with(operatorId, requestId);
    reply = q.next() ? q.text(0) : std::string("{}");
    return false;
}

void SqlConsoleStore::finishRequest(std::int64_t operatorId, const std::string& requestId,
                                    const std::string& reply)
{
    m_db.query("UPDATE console_requests SET reply = ?3 WHERE operator_id = ?1 AND request_id = ?2")
        .with(operatorId, requestId, reply)
        .run();
}

void SqlConsoleStore::appendAudit(const AuditEntry& e)
{
    m_db.query("INSERT INTO audit (time, operator_name, action, player_id, before_state, after_state) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .with(e.time, e.operatorName, e.action, e.playerId, e.before, e.after)
        .run();
}

std::vector<AuditEntry> SqlConsoleStore::audit(int offset, int limit)
{
    auto q =
        m_db.query("SELECT id, time, operator_name, action, player_id, before_state, after_state FROM audit "
                   "ORDER BY id DESC LIMIT ?1 OFFSET ?2");
    q.with(limit, offset);
    std::vector<AuditEntry> entries;
    while (q.next())
        entries.push_back(
            {q.integer(0), q.integer(1), q.text(2), q.text(3), q.integer(4), q.text(5), q.text(6)});
    return entries;
}

int SqlConsoleStore::runningGames(std::int64_t startedSince)
{
    auto q = m_db.query("SELECT count(*) FROM mp_games WHERE judged = 0 AND started > ?1");
    q.with(startedSince);
    return q.next() ? static_cast<int>(q.integer(0)) : 0;
}

std::vector<GoldHour> SqlConsoleStore::goldPerHour(std::int64_t since)
{
    auto q = m_db.query("SELECT time / 3600 * 3600, sum(CASE WHEN delta > 0 THEN delta ELSE 0 END), "
                        "sum(CASE WHEN delta < 0 THEN -delta ELSE 0 END) FROM ledger "
                        "WHERE time >= ?1 GROUP BY 1 ORDER BY 1");
    q.with(since);
    std::vector<GoldHour> hours;
    while (q.next())
        hours.push_back({q.integer(0), q.integer(1), q.integer(2)});
    return hours;
}

} // namespace anvilserver
