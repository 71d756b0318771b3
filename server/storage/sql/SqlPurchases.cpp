// Store receipts, their refunds and reward transaction ids: each counts once, which the tables' keys enforce.
#include "SqlPlayerStore.h"

#include "Query.h"

namespace anvilserver {

bool SqlPlayerStore::receiptSeen(const std::string& receiptHash)
{
    auto q = m_db.query("SELECT 1 FROM receipts WHERE receipt_hash = ?1");
    q.with(receiptHash);
    return q.next();
}

bool SqlPlayerStore::boughtAtPrice(std::int64_t playerId, int price)
{
    auto q = m_db.query("SELECT 1 FROM receipts WHERE player_id = ?1 AND price = ?2");
    q.with(playerId, price);
    return q.next();
}

void SqlPlayerStore::recordReceipt(const CreditedReceipt& r, std::int64_t now)
{
    m_db.query(
            "INSERT INTO receipts (receipt_hash, player_id, price, time, store, order_id, product_id, coin, "
            "abpotion, hearts) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
        .with(r.receiptHash, r.playerId, r.price, now, r.store, r.orderId, r.productId, r.coin, r.abpotion,
              r.hearts)
        .run();
}

std::optional<CreditedReceipt> SqlPlayerStore::creditedReceipt(const std::string& receiptHash)
{
    auto q = m_db.query("SELECT player_id, price, store, order_id, product_id, coin, abpotion, hearts "
                        "FROM receipts WHERE receipt_hash = ?1");
    q.with(receiptHash);
    if (!q.next())
        return std::nullopt;
    return CreditedReceipt{receiptHash,
                           q.integer(0),
                           static_cast<int>(q.integer(1)),
                           q.text(2),
                           q.text(3),
                           q.text(4),
                           q.integer(5),
                           static_cast<int>(q.integer(6)),
                           static_cast<int>(q.integer(7))};
}

void SqlPlayerStore::recordChargeRefusal(const ChargeRefusal& r, std::int64_t now)
{
    m_db.query("INSERT INTO charge_refusals (receipt_hash, player_id, price, result, time, store, order_id, "
               "reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .with(r.receiptHash, r.playerId, r.price, r.result, now, r.store, r.orderId, r.reason)
        .run();
}

bool SqlPlayerStore::recordRefund(const Refund& r, std::int64_t now)
{
    // A refund of a purchase never credited has no player: the column is left NULL.
    if (!r.playerId)
        return m_db.query(
                       "INSERT INTO refunds (receipt_hash, store, order_id, coin_taken, debt_added, source, "
                       "time) VALUES (?1, ?2, ?3, 0, 0, ?4, ?5) ON CONFLICT DO NOTHING")
                   .with(r.receiptHash, r.store, r.orderId, r.source, now)
                   .run() != 0;
    return m_db.query(
                   "INSERT INTO refunds (receipt_hash, store, order_id, player_id, coin_taken, debt_added, "
                   "source, time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT DO NOTHING")
               .with(r.receiptHash, r.store, r.orderId, *r.playerId, r.coinTaken, r.debtAdded, r.source, now)
               .run() != 0;
}

bool SqlPlayerStore::refunded(const std::string& receiptHash)
{
    auto q = m_db.query("SELECT 1 FROM refunds WHERE receipt_hash = ?1");
    q.with(receiptHash);
    return q.next();
}

bool SqlPlayerStore::recordRewardTxid(const std::string& txidHash, std::int64_t playerId, const char* kind,
                                      std::int64_t now)
{
    return m_db.query("INSERT INTO reward_txids (txid, player_id, kind, time) VALUES (?1, ?2, ?3, ?4) "
                      "ON CONFLICT DO NOTHING")
               .with(txidHash, playerId, kind, now)
               .run() != 0;
}

} // namespace anvilserver
