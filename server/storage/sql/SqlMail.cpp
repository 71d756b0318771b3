// The mailbox and the coupons that fill it.
#include "SqlPlayerStore.h"

#include "Query.h"

namespace anvilserver {

int SqlPlayerStore::unreadMail(std::int64_t playerId, std::int64_t keptSince)
{
    auto q = m_db.query("SELECT count(*) FROM mail WHERE player_id = ?1 AND received = 0 AND created > ?2");
    q.with(playerId, keptSince);
    return q.next() ? static_cast<int>(q.integer(0)) : 0;
}

void SqlPlayerStore::pruneMail(std::int64_t playerId, std::int64_t keptSince)
{
    m_db.query("DELETE FROM mail WHERE player_id = ?1 AND (received = 1 OR created <= ?2)")
        .with(playerId, keptSince)
        .run();
}

std::vector<MailEntry> SqlPlayerStore::newestMail(std::int64_t playerId, int limit)
{
    auto q = m_db.query("SELECT id, sender, msg, msgkr, item_type, item_count FROM mail WHERE player_id = ?1 "
                        "ORDER BY id DESC LIMIT ?2");
    q.with(playerId, limit);
    std::vector<MailEntry> mail;
    while (q.next())
        mail.push_back({q.integer(0), q.text(1), q.text(2), q.text(3), q.integer(4), q.integer(5)});
    return mail;
}

std::vector<MailEntry> SqlPlayerStore::unreceivedMail(std::int64_t playerId, std::int64_t keptSince,
                                                      std::optional<std::int64_t> only)
{
    auto q = only ? m_db.query("SELECT id, item_type, item_count FROM mail WHERE player_id = ?1 AND "
                               "received = 0 AND created > ?2 AND id = ?3")
                  : m_db.query("SELECT id, item_type, item_count FROM mail WHERE player_id = ?1 AND "
                               "received = 0 AND created > ?2");
    q.with(playerId, keptSince);
    if (only)
        q.bind(3, *only);
    std::vector<MailEntry> mail;
    while (q.next())
        mail.push_back({q.integer(0), {}, {}, {}, q.integer(1), q.integer(2)});
    return mail;
}

void SqlPlayerStore::markReceived(std::int64_t mailId)
{
    m_db.query("UPDATE mail SET received = 1 WHERE id = ?1").with(mailId).run();
}

void SqlPlayerStore::sendMail(std::int64_t playerId, const MailEntry& mail, std::int64_t now)
{
    m_db.query("INSERT INTO mail (player_id, sender, msg, msgkr, item_type, item_count, created) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .with(playerId, mail.sender, mail.msg, mail.msgkr, mail.itemType, mail.itemCount, now)
        .run();
}

std::optional<Coupon> SqlPlayerStore::coupon(const std::string& code)
{
    auto q = m_db.query(LOCKABLE(
        "SELECT event, item_type, item_count, starts, expires, max_uses, uses FROM coupons WHERE code = ?1"));
    q.with(code);
    if (!q.next())
        return std::nullopt;
    return Coupon{q.text(0),    q.integer(1), q.integer(2), q.integer(3),
                  q.integer(4), q.integer(5), q.integer(6)};
}

bool SqlPlayerStore::couponUsedBy(const std::string& code, std::int64_t playerId)
{
    auto q = m_db.query("SELECT 1 FROM coupon_uses WHERE code = ?1 AND player_id = ?2");
    q.with(code, playerId);
    return q.next();
}

bool SqlPlayerStore::eventUsedBy(const std::string& event, std::int64_t playerId)
{
    auto q = m_db.query("SELECT 1 FROM coupon_uses WHERE player_id = ?1 AND event = ?2");
    q.with(playerId, event);
    return q.next();
}

void SqlPlayerStore::recordCouponUse(const std::string& code, const std::string& event, std::int64_t playerId,
                                     std::int64_t now)
{
    m_db.query("INSERT INTO coupon_uses (code, player_id, event, time) VALUES (?1, ?2, ?3, ?4)")
        .with(code, playerId, event, now)
        .run();
    m_db.query("UPDATE coupons SET uses = uses + 1 WHERE code = ?1").with(code).run();
}

} // namespace anvilserver
