#pragma once

#include "ConsoleStore.h"

namespace anvilserver {

class SqlConnection;

// The console's store over one connection, of either backend, whose transaction the caller holds. The
// queries are written once in the SQL both backends speak.
class SqlConsoleStore final : public ConsoleStore
{
public:
    explicit SqlConsoleStore(SqlConnection& db) : m_db(db) {}

    bool addOperator(const std::string& name, OperatorRole role, const std::string& passwordHash,
                     std::int64_t now) override;
    std::optional<OperatorAccount> operatorNamed(const std::string& name) override;
    bool setOperatorPassword(const std::string& name, const std::string& passwordHash) override;

    void openConsoleSession(const std::string& tokenHash, std::int64_t operatorId, std::int64_t now,
                            std::int64_t expires) override;
    std::optional<ConsoleSession> consoleSession(const std::string& tokenHash, std::int64_t now) override;
    void closeConsoleSession(const std::string& tokenHash) override;

    std::vector<PlayerSummary> findPlayers(const std::string& query, bool bothEnds, int limit) override;
    std::vector<PlayerSummary> playersNamed(const std::string& id, int limit) override;
    int playerCount() override;
    std::vector<HistoryEntry> playerHistory(std::int64_t playerId, int offset, int limit) override;
    std::vector<PurchaseEntry> purchases(std::optional<std::int64_t> playerId, int offset,
                                         int limit) override;
    bool suspend(std::int64_t playerId, const Suspension& suspension) override;
    std::optional<Suspension> restore(std::int64_t playerId) override;
    PurchaseTotals purchaseTotals() override;
    int mailEveryone(const MailEntry& mail, std::int64_t now) override;
    bool addCoupon(const std::string& code, const Coupon& coupon) override;
    std::vector<CouponEntry> coupons() override;
    std::int64_t setNotice(const std::string& textEn, const std::string& textKr, std::int64_t now) override;
    bool claimRequest(std::int64_t operatorId, const std::string& requestId, std::int64_t now,
                      std::string& reply) override;
    void finishRequest(std::int64_t operatorId, const std::string& requestId,
                       const std::string& reply) override;
    void appendAudit(const AuditEntry& entry) override;
    std::vector<AuditEntry> audit(int offset, int limit) override;
    int runningGames(std::int64_t startedSince) override;
    std::vector<GoldHour> goldPerHour(std::int64_t since) override;

private:
    SqlConnection& m_db;
};

} // namespace anvilserver
