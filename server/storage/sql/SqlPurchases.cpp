// Store receipts and reward transaction ids: each counts once, which the tables' keys enforce.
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

void SqlPlayerStore::recordReceipt(const std::string& receiptHash, std::int64_t playerId, int price,
                                   std::int64_t now)
{
    m_db.query("INSERT INTO receipts (receipt_hash, player_id, price, time) VALUES (?1, ?2, ?3, ?4)")
        .with(receiptHash, playerId, price, now)
        .run();
}

void SqlPlayerStore::recordChargeRefusal(const std::string& receiptHash, std::int64_t playerId, int price,
                                         int result, std::int64_t now)
{
    m_db.query("INSERT INTO charge_refusals (receipt_hash, player_id, price, result, time) "
               "VALUES (?1, ?2, ?3, ?4, ?5)")
        .with(receiptHash, playerId, price, result, now)
        .run();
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
