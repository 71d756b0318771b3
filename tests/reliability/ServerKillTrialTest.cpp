// The reference server killed (SIGKILL) under a write load, again and again:
// after every restart the database opens and is whole, every upgrade the
// server answered as charged is in the ledger, and the ledger balances with
// the player's gold.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ServerFixture.h"

namespace {

namespace fs = std::filesystem;
using anvilserver::test::GameClient;
using anvilserver::test::ServerProcess;

constexpr int kKills = 20;
constexpr int kClients = 2;
constexpr std::int64_t kStartCoin = 1500000000;

// The server's database, opened as a reader from outside.
class Database
{
public:
    explicit Database(const fs::path& file)
    {
        m_ok = sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Database() { sqlite3_close(m_db); }
    bool opened() const { return m_ok; }

    std::string text(const std::string& sql) const
    {
        std::string value = "<no row>";
        step(sql, [&](sqlite3_stmt* row) {
            if (sqlite3_column_text(row, 0))
                value = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
        });
        return value;
    }
    std::int64_t number(const std::string& sql) const
    {
        std::int64_t value = -1;
        step(sql, [&](sqlite3_stmt* row) { value = sqlite3_column_int64(row, 0); });
        return value;
    }
    bool execute(const std::string& sql)
    {
        return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    // Runs `sql` and hands its first row to `read`.
    void step(const std::string& sql, const std::function<void(sqlite3_stmt*)>& read) const
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            read(statement);
        sqlite3_finalize(statement);
    }

    sqlite3* m_db = nullptr;
    bool m_ok = false;
};

class ServerKillTrial : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("anvilcrest-server-kill-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        server.reset();
        if (!HasFailure())
            fs::remove_all(dir);
    }

    void startServer()
    {
        server = std::make_unique<ServerProcess>((dir / "server.sqlite").string());
        port = server->port();
        ASSERT_GT(port, 0) << "the server did not come up:\n" << server->output();
    }

    // SIGKILL, and the process reaped.
    void killServer() { server.reset(); }

    fs::path dir;
    int port = 0;
    std::unique_ptr<ServerProcess> server;
};

} // namespace

TEST_F(ServerKillTrial, NoAnsweredWriteIsLostAndTheLedgerBalances)
{
    // One player with a piece to upgrade and gold for every attempt.
    startServer();
    GameClient setup(port);
    setup.login("kill-trial-device");
    ASSERT_EQ(setup.post("/buyequip.php", setup.identity() + "&type=3")["result"].GetInt(), 100);
    killServer();
    {
        Database db(dir / "server.sqlite");
        ASSERT_TRUE(db.execute("UPDATE players SET coin = " + std::to_string(kStartCoin)));
        ASSERT_TRUE(db.execute("DELETE FROM ledger"));
    }

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> loadMilliseconds(30, 200);

    std::mutex lock;
    std::set<std::int64_t> answeredBalances; // the gold after each upgrade answered as charged
    std::atomic<int> unanswered{0};
    std::atomic<int> answered{0}; // charged upgrades answered, all rounds
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        ASSERT_NO_FATAL_FAILURE(startServer());
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&] {
                GameClient client(port);
                client.userIdx = setup.userIdx;
                client.guestId = setup.guestId;
                // Bounded: the server is killed within a fraction of a second.
                for (int attempt = 0; attempt < 100000 && !stop; ++attempt) {
                    try {
                        auto reply = client.post("/upgrade.php", client.identity() + "&type=3&abp=0");
                        if (reply["result"].GetInt() == 100 && reply["upgrade"]["success"].GetInt() >= 0) {
                            std::lock_guard<std::mutex> guard(lock);
                            answeredBalances.insert(reply["upgrade"]["coin"].GetInt64());
                            ++answered;
                        }
                    } catch (const std::exception&) {
                        ++unanswered; // killed before it answered: either outcome is allowed
                        return;
                    }
                }
            });
        }
        // The kill falls at a random point of the load, once the load has reached the server (a slow
        // machine, or one that emulates another processor, takes long to answer the first upgrade).
        const int before = answered;
        const auto reachedBy = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (answered == before && std::chrono::steady_clock::now() < reachedBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(loadMilliseconds(random)));
        killServer();
        stop = true;
        for (std::thread& client : clients)
            client.join();

        Database db(dir / "server.sqlite");
        ASSERT_TRUE(db.opened());
        ASSERT_EQ(db.text("PRAGMA integrity_check"), "ok");
        // Every answered charge is in the ledger (each spend leaves a balance of its own).
        for (std::int64_t balance : answeredBalances)
            ASSERT_EQ(db.number("SELECT count(*) FROM ledger WHERE reason = 'upgrade' AND balance = " +
                                std::to_string(balance)),
                      1)
                << "the charge leaving " << balance << " gold was answered but is not in the ledger";
        // The ledger balances: the gold is the start plus every movement, and each row follows the one
        // before.
        const std::int64_t coin =
            db.number("SELECT coin FROM players WHERE id = " + std::to_string(setup.userIdx));
        ASSERT_EQ(kStartCoin + db.number("SELECT coalesce(sum(delta), 0) FROM ledger"), coin);
        ASSERT_EQ(
            db.number("SELECT count(*) FROM ledger a JOIN ledger b ON b.id = (SELECT min(id) FROM ledger "
                      "WHERE id > a.id) WHERE b.balance != a.balance + b.delta"),
            0);
        // Keep the piece upgradable for the next round.
        ASSERT_TRUE(db.execute("UPDATE items SET level = 1"));
    }
    EXPECT_GT(answeredBalances.size(), static_cast<size_t>(kKills)) << "the load hardly reached the server";
    std::printf("%d kills, %zu charged upgrades answered, %d requests cut off by a kill\n", kKills,
                answeredBalances.size(), unanswered.load());
}
