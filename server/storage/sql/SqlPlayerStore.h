#pragma once

#include "PlayerStore.h"
#include "RankIndex.h"

#include <functional>

// A query that reads a row a write decides on: locked until the commit where RowLocks says so. Both texts
// are constants, as every statement text is.
#define LOCKABLE(sql) (m_lockRows ? sql " FOR UPDATE" : sql)

namespace anvilserver {

class SqlConnection;
class GameData;

// How a write transaction keeps the rows its decision rests on from changing before it commits. SQLite
// lets one writer in at a time, so its transaction alone does. PostgreSQL runs writers side by side (on
// several server instances, too): there a write locks the player, the coupon or the game as it reads them
// (SELECT … FOR UPDATE), so that two requests about one player run one after the other, each seeing what
// the one before committed.
enum class RowLocks
{
    None,
    ForUpdate,
};

// The store over one connection, of either backend, whose transaction the caller holds. The queries are
// written once in the SQL both backends speak. (PostgreSQL's player batches serve some of its methods
// from memory and leave the rest to it.)
class SqlPlayerStore : public PlayerStore
{
public:
    // With `ranks`, the rankings are counted in that index once it is made (and in SQL until then).
    SqlPlayerStore(SqlConnection& db, const GameData& data, RowLocks locks = RowLocks::None,
                   RankIndex* ranks = nullptr)
        : m_db(db), m_data(data), m_lockRows(locks == RowLocks::ForUpdate), m_ranks(ranks)
    {
    }

    // The board scores of every save this store made, for the rank index once the transaction committed.
    const std::vector<BoardScores>& savedScores() const { return m_savedScores; }

    std::optional<Player> byId(std::int64_t id) override;
    std::optional<Player> byGuestId(const std::string& guestId) override;
    std::optional<Player> byMpid(const std::string& mpid) override;
    std::optional<Player> byNameKey(const std::string& nameKey) override;
    Player create(const std::string& guestId, const std::string& userId, std::int64_t now) override;
    void save(Player& player, const Player* loaded, std::int64_t now) override;
    bool savesNothing(const Player& player, const Player& loaded, std::int64_t now) const override;
    bool nameTaken(const std::string& nameKey) override;
    void setNameKey(std::int64_t playerId, const std::string& nameKey) override;
    void recordFlag(std::int64_t playerId, std::int64_t flag, std::int64_t now) override;
    std::optional<Suspension> suspension(std::int64_t playerId) override;

    void openSession(const std::string& tokenHash, std::int64_t playerId, std::int64_t now,
                     std::int64_t expires) override;
    std::optional<std::int64_t> sessionOwner(const std::string& tokenHash, std::int64_t now) override;

    std::optional<StoredFight> fight(std::int64_t playerId) override;
    void saveFight(std::int64_t playerId, const StoredFight& fight) override;
    void endFight(std::int64_t playerId) override;
    bool recordCreditedReport(std::int64_t playerId, const std::string& report) override;

    bool receiptSeen(const std::string& receiptHash) override;
    bool boughtAtPrice(std::int64_t playerId, int price) override;
    void recordReceipt(const CreditedReceipt& receipt, std::int64_t now) override;
    std::optional<CreditedReceipt> creditedReceipt(const std::string& receiptHash) override;
    void recordChargeRefusal(const ChargeRefusal& refusal, std::int64_t now) override;
    bool recordRefund(const Refund& refund, std::int64_t now) override;
    bool refunded(const std::string& receiptHash) override;
    bool recordRewardTxid(const std::string& txidHash, std::int64_t playerId, const char* kind,
                          std::int64_t now) override;

    int unreadMail(std::int64_t playerId, std::int64_t keptSince) override;
    void pruneMail(std::int64_t playerId, std::int64_t keptSince) override;
    std::vector<MailEntry> newestMail(std::int64_t playerId, int limit) override;
    std::vector<MailEntry> unreceivedMail(std::int64_t playerId, std::int64_t keptSince,
                                          std::optional<std::int64_t> only) override;
    void markReceived(std::int64_t mailId) override;
    void sendMail(std::int64_t playerId, const MailEntry& mail, std::int64_t now) override;

    std::optional<Coupon> coupon(const std::string& code) override;
    bool couponUsedBy(const std::string& code, std::int64_t playerId) override;
    bool eventUsedBy(const std::string& event, std::int64_t playerId) override;
    void recordCouponUse(const std::string& code, const std::string& event, std::int64_t playerId,
                         std::int64_t now) override;

    std::optional<MultiplayGame> game(std::int64_t gameId) override;
    std::vector<MultiplayGame> checkedInGamesOf(std::int64_t playerId) override;
    std::vector<MultiplaySeat> seats(std::int64_t gameId) override;
    std::int64_t createGame(std::int64_t masterId, int monster, std::int64_t now) override;
    void addSeat(std::int64_t gameId, const MultiplaySeat& seat) override;
    bool checkIn(std::int64_t gameId, std::int64_t playerId, int item) override;
    void startGame(std::int64_t gameId, std::int64_t now) override;
    void recordSeatResult(std::int64_t gameId, const MultiplaySeat& seat) override;
    void judgeGame(std::int64_t gameId, int reward) override;
    bool closeSeat(std::int64_t gameId, std::int64_t playerId) override;
    std::int64_t multiplayPaid(std::int64_t playerId, std::int64_t since) override;
    std::int64_t multiplayPairPaid(std::int64_t first, std::int64_t second, std::int64_t since) override;

    int playersAhead(Board board, std::int64_t score, std::int64_t playerId) override;
    int weeklyPlayersAhead(std::int64_t score, int week, std::int64_t playerId) override;
    std::vector<BoardRow> topTen(Board board) override;
    std::optional<Notice> latestNotice() override;
    std::int64_t latestNoticeId() override;

private:
    std::optional<Player> loadWhere(const char* sql, const std::string& key, std::int64_t id);
    void loadItems(Player& player);

    SqlConnection& m_db;
    const GameData& m_data;
    bool m_lockRows;
    RankIndex* m_ranks;
    std::vector<BoardScores> m_savedScores;
};

BoardScores boardScoresOf(const Player& player); // as the player is stored

// Every player's board scores, in id order, a page of rows at a time (each page one statement, so that a
// scan of millions holds neither a long transaction nor them all in memory).
void scanBoardScores(SqlConnection& db, const std::function<void(const BoardScores&)>& row);

} // namespace anvilserver
