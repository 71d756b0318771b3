// What every storage backend must do, driven through Datastore and PlayerStore alone: the rules rely on
// these answers, so each backend runs the same suite.
#include "Datastore.h"
#include "GameData.h"
#include "PgTestCluster.h"
#include "ServerConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace anvilserver {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

struct Backend
{
    const char* name;
    // Where a fresh database lives, below the test's own folder.
    std::string (*location)(const std::filesystem::path& folder);
};

void PrintTo(const Backend& backend, std::ostream* out)
{
    *out << backend.name;
}

// PostgreSQL's cases are listed in the suite's PostgreSQL run (ANVIL_TEST_BACKEND=postgresql), which has
// a cluster to give them databases.
std::vector<Backend> backends()
{
    std::vector<Backend> all{
        {"sqlite", [](const std::filesystem::path& folder) { return (folder / "store.db").string(); }}};
    if (test::PgTestCluster::wanted())
        all.push_back({"postgresql", [](const std::filesystem::path&) {
                           return test::PgTestCluster::get().newDatabase();
                       }});
    return all;
}

class StoreTest : public ::testing::TestWithParam<Backend>
{
protected:
    StoreTest()
        : m_folder(std::filesystem::temp_directory_path() /
                   ("anvil-store-" + std::to_string(std::random_device{}()))),
          m_data(GameData::load(loadServerConfig(std::string(ANVIL_DATA_DIR) + "/settings.json").dataDir))
    {
        std::filesystem::create_directories(m_folder);
        m_store = openDatastore(GetParam().location(m_folder), 2, m_data);
    }
    ~StoreTest() override
    {
        m_store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    template <typename Work> void write(Work work)
    {
        m_store->write([&](PlayerStore& store) { work(store); });
    }
    template <typename Work> void read(Work work)
    {
        m_store->read([&](PlayerStore& store) { work(store); });
    }
    std::int64_t newPlayer(const std::string& guestId)
    {
        std::int64_t id = 0;
        write([&](PlayerStore& s) { id = s.create(guestId, "", kNow).id; });
        return id;
    }

    std::filesystem::path m_folder;
    GameData m_data;
    std::unique_ptr<Datastore> m_store;
};

TEST_P(StoreTest, AWriteThatThrowsKeepsNothingAndAReadWritesNothing)
{
    EXPECT_THROW(write([](PlayerStore& s) {
                     s.create("lost", "", kNow);
                     throw std::runtime_error("refused");
                 }),
                 std::runtime_error);
    EXPECT_THROW(read([](PlayerStore& s) { s.create("sneaked", "", kNow); }), StorageError);
    read([](PlayerStore& s) {
        EXPECT_FALSE(s.byGuestId("lost"));
        EXPECT_FALSE(s.byGuestId("sneaked"));
    });
}

TEST_P(StoreTest, APlayerSavedIsThePlayerLoadedAndTheLedgerIsWrittenOnce)
{
    const std::int64_t id = newPlayer("dev-a");
    write([&](PlayerStore& s) {
        Player p = *s.byId(id);
        const Player loaded = p;
        p.gainCoin(500, "test", 2'000'000'000);
        p.items[3].level = 4;
        p.items[3].dirty = true;
        p.name = "Kingdom";
        p.goldDebt = 1234;
        EXPECT_FALSE(s.savesNothing(p, loaded, kNow));
        s.save(p, &loaded, kNow);
        EXPECT_TRUE(p.ledger.empty());
    });
    read([&](PlayerStore& s) {
        auto p = s.byGuestId("dev-a");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->id, id);
        EXPECT_EQ(p->coin, 500);
        EXPECT_EQ(p->items[3].level, 4);
        EXPECT_EQ(p->name, "Kingdom");
        EXPECT_EQ(p->goldDebt, 1234);
        EXPECT_EQ(p->mpid, std::to_string(10000000 + id));
        EXPECT_EQ(s.byMpid(p->mpid)->id, id);
        EXPECT_TRUE(s.savesNothing(*p, *p, p->saved));
        EXPECT_FALSE(s.byGuestId(""));
        EXPECT_FALSE(s.byId(id + 1));
    });
}

TEST_P(StoreTest, OnceFactsAreRecordedOnce)
{
    const std::int64_t a = newPlayer("dev-a"), b = newPlayer("dev-b");
    write([&](PlayerStore& s) {
        EXPECT_TRUE(s.recordRewardTxid("tx1", a, "ad", kNow));
        EXPECT_FALSE(s.recordRewardTxid("tx1", b, "install", kNow)); // whoever sends it again
        EXPECT_TRUE(s.recordRewardTxid("tx2", a, "ad", kNow));

        EXPECT_FALSE(s.receiptSeen("r1"));
        EXPECT_FALSE(s.creditedReceipt("r1"));
        s.recordReceipt({"r1", a, 1200, "google-play", "GPA.1", "coin.1200", 60000, 3, 1}, kNow);
        EXPECT_TRUE(s.receiptSeen("r1"));
        EXPECT_TRUE(s.boughtAtPrice(a, 1200));
        EXPECT_FALSE(s.boughtAtPrice(a, 5500));
        EXPECT_FALSE(s.boughtAtPrice(b, 1200));
        const auto credited = s.creditedReceipt("r1");
        ASSERT_TRUE(credited);
        EXPECT_EQ(credited->playerId, a);
        EXPECT_EQ(credited->store, "google-play");
        EXPECT_EQ(credited->orderId, "GPA.1");
        EXPECT_EQ(credited->coin, 60000);
        EXPECT_EQ(credited->abpotion, 3);
        EXPECT_EQ(credited->hearts, 1);

        // A refund counts once, whoever reports it again; one of a purchase never credited names nobody.
        EXPECT_FALSE(s.refunded("r1"));
        EXPECT_TRUE(s.recordRefund({"r1", "google-play", "GPA.1", a, 50000, 10000, "notice"}, kNow));
        EXPECT_FALSE(s.recordRefund({"r1", "google-play", "GPA.1", a, 50000, 10000, "import"}, kNow));
        EXPECT_TRUE(s.refunded("r1"));
        EXPECT_TRUE(s.recordRefund({"r2", "app-store", "2000", std::nullopt, 0, 0, "notice"}, kNow));
        EXPECT_FALSE(s.recordRefund({"r2", "app-store", "2000", std::nullopt, 0, 0, "notice"}, kNow));
        EXPECT_TRUE(s.refunded("r2"));
        s.recordChargeRefusal({"r3", b, 1200, 970, "app-store", "", "the signature does not verify"}, kNow);
        s.recordChargeRefusal({"r3", b, 1200, 970, "app-store", "", "the signature does not verify"}, kNow);

        EXPECT_FALSE(s.nameTaken("kingdom"));
        s.setNameKey(a, "kingdom");
        EXPECT_TRUE(s.nameTaken("kingdom"));
        s.recordFlag(a, 7, kNow);
        s.recordFlag(a, 7, kNow + 1); // a flag set again is no error
    });
}

TEST_P(StoreTest, ANewSessionEndsTheEarlierOneAndExpiredOnesOwnNothing)
{
    const std::int64_t a = newPlayer("dev-a"), b = newPlayer("dev-b");
    write([&](PlayerStore& s) {
        s.openSession("first", a, kNow, kNow + 100);
        s.openSession("other", b, kNow, kNow + 10);
        EXPECT_EQ(s.sessionOwner("first", kNow + 99), a);
        EXPECT_FALSE(s.sessionOwner("first", kNow + 100)); // expired at its expiry
        s.openSession("second", a, kNow + 1, kNow + 100);
        EXPECT_FALSE(s.sessionOwner("first", kNow + 1));
        EXPECT_EQ(s.sessionOwner("second", kNow + 1), a);
        EXPECT_EQ(s.sessionOwner("other", kNow + 1), b);
        EXPECT_FALSE(s.sessionOwner("unknown", kNow));
    });
}

TEST_P(StoreTest, MailCountsWhatIsKeptAndNotYetReceived)
{
    const std::int64_t a = newPlayer("dev-a"), b = newPlayer("dev-b");
    write([&](PlayerStore& s) {
        s.sendMail(a, MailEntry{0, "Op", "old", "old", 1, 10}, kNow - 100);
        s.sendMail(a, MailEntry{0, "Op", "gold", "골드", 1, 20}, kNow);
        s.sendMail(a, MailEntry{0, "Op", "tickets", "티켓", 2, 3}, kNow + 1);
        s.sendMail(b, MailEntry{0, "Op", "theirs", "theirs", 1, 99}, kNow);
        const std::int64_t keptSince = kNow - 100; // the first letter has just expired
        EXPECT_EQ(s.unreadMail(a, keptSince), 2);
        auto newest = s.newestMail(a, 2);
        ASSERT_EQ(newest.size(), 2u);
        EXPECT_EQ(newest[0].msg, "tickets");
        EXPECT_EQ(newest[1].msgkr, "골드");
        auto all = s.unreceivedMail(a, keptSince, std::nullopt);
        ASSERT_EQ(all.size(), 2u);
        auto one = s.unreceivedMail(a, keptSince, all[0].id);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].itemCount, all[0].itemCount);
        EXPECT_TRUE(s.unreceivedMail(a, keptSince, newest[0].id + 100).empty());
        s.markReceived(all[0].id);
        EXPECT_EQ(s.unreadMail(a, keptSince), 1);
        s.pruneMail(a, keptSince); // the received and the expired letters go
        EXPECT_EQ(s.newestMail(a, 100).size(), 1u);
        EXPECT_EQ(s.newestMail(b, 100).size(), 1u);
    });
}

TEST_P(StoreTest, AGameKnowsItsSeatsAndOnlySeatedPlayersCheckInOrClose)
{
    const std::int64_t a = newPlayer("dev-a"), b = newPlayer("dev-b"), c = newPlayer("dev-c");
    write([&](PlayerStore& s) {
        const std::int64_t id = s.createGame(a, 1, kNow);
        s.addSeat(id, MultiplaySeat{3, b, 0, false, 0, false});
        s.addSeat(id, MultiplaySeat{1, a, 2, true, 0, false});
        EXPECT_TRUE(s.checkIn(id, b, 1));
        EXPECT_FALSE(s.checkIn(id, c, 1));
        auto seats = s.seats(id);
        ASSERT_EQ(seats.size(), 2u);
        EXPECT_EQ(seats[0].playerId, a);
        EXPECT_EQ(seats[0].item, 2);
        EXPECT_TRUE(seats[1].checkedIn);
        EXPECT_EQ(seats[1].item, 1);
        s.startGame(id, kNow + 5);
        EXPECT_EQ(s.game(id)->started, kNow + 5);
        EXPECT_EQ(s.checkedInGamesOf(b).size(), 1u);
        EXPECT_TRUE(s.checkedInGamesOf(c).empty());
        seats[1].damage = 1234;
        seats[1].won = true;
        s.recordSeatResult(id, seats[1]);
        s.judgeGame(id, 300);
        EXPECT_TRUE(s.checkedInGamesOf(b).empty());
        EXPECT_TRUE(s.game(id)->judged);
        EXPECT_EQ(s.game(id)->reward, 300);
        EXPECT_EQ(s.seats(id)[1].damage, 1234);
        EXPECT_TRUE(s.closeSeat(id, b));
        EXPECT_FALSE(s.closeSeat(id, c));
        EXPECT_FALSE(s.game(id + 1));
    });
}

// What each board counts, as committed: the same whether the store counts in SQL (before its rank index is
// made) or in the index (made in the background after the first question, then told of every commit), so
// the answers are asked again and again while the index is being made, and after more commits.
TEST_P(StoreTest, BoardsCountOnlyOtherPlayersStrictlyAheadAndListTheBestFirst)
{
    const std::int64_t a = newPlayer("dev-a"), b = newPlayer("dev-b"), c = newPlayer("dev-c");
    auto set = [&](std::int64_t id, int stage, int weekly, int week) {
        write([&](PlayerStore& s) {
            Player p = *s.byId(id);
            p.stage = stage;
            p.weeklyScore = weekly;
            p.weeklyWeek = week;
            s.save(p, nullptr, kNow);
        });
    };
    set(a, 5, 10, 7);
    set(b, 5, 20, 6); // last week's score counts for nothing this week
    set(c, 0, 5, 7);
    for (int asked = 0; asked < 20; ++asked) {
        read([&](PlayerStore& s) {
            EXPECT_EQ(s.playersAhead(Board::Stage, 5, c), 0);
            EXPECT_EQ(s.playersAhead(Board::Stage, 4, c), 2);
            EXPECT_EQ(s.playersAhead(Board::Stage, 4, a), 1); // the player asking is not ahead of itself
            EXPECT_EQ(s.weeklyPlayersAhead(5, 7, c), 1);
            EXPECT_EQ(s.weeklyPlayersAhead(5, 7, a), 0);
            auto top = s.topTen(Board::Stage);
            ASSERT_EQ(top.size(), 2u);               // a score of 0 is not on the board
            EXPECT_EQ(top[0].mpid, s.byId(a)->mpid); // a tie goes to the older player
            EXPECT_EQ(top[1].score, 5);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    set(a, 0, 10, 7); // off the board
    set(c, 9, 30, 8); // a new week: this week's only score
    read([&](PlayerStore& s) {
        EXPECT_EQ(s.playersAhead(Board::Stage, 4, b), 1);
        EXPECT_EQ(s.weeklyPlayersAhead(1, 8, b), 1);
        EXPECT_EQ(s.weeklyPlayersAhead(1, 7, b), 1); // last week, asked for, as it was
        auto top = s.topTen(Board::Stage);
        ASSERT_EQ(top.size(), 2u);
        EXPECT_EQ(top[0].mpid, s.byId(c)->mpid);
        EXPECT_EQ(top[0].score, 9);
        EXPECT_EQ(top[1].mpid, s.byId(b)->mpid);
        EXPECT_FALSE(s.latestNotice());
        EXPECT_EQ(s.latestNoticeId(), 0);
    });
}

TEST_P(StoreTest, AFightIsKeptUntilItEnds)
{
    const std::int64_t a = newPlayer("dev-a");
    write([&](PlayerStore& s) {
        EXPECT_FALSE(s.fight(a));
        s.saveFight(a, StoredFight{2, 1, 500, kNow});
        s.saveFight(a, StoredFight{2, 3, 40, kNow + 9});
        auto f = s.fight(a);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->dungeon, 2);
        EXPECT_EQ(f->wave, 3);
        EXPECT_EQ(f->enemyHp, 40);
        EXPECT_EQ(f->lastReport, kNow + 9);
        s.endFight(a);
        EXPECT_FALSE(s.fight(a));
    });
}

TEST_P(StoreTest, AFightCreditsEachReportOnceAndForgetsThemWhenItEnds)
{
    const std::int64_t a = newPlayer("dev-a"), b = newPlayer("dev-b");
    write([&](PlayerStore& s) {
        s.saveFight(a, StoredFight{0, 1, 500, kNow});
        EXPECT_TRUE(s.recordCreditedReport(a, "3,30,63"));
        EXPECT_FALSE(s.recordCreditedReport(a, "3,30,63"));
        EXPECT_TRUE(s.recordCreditedReport(a, "3,30,64"));
        EXPECT_TRUE(s.recordCreditedReport(b, "3,30,63")); // another player's fight
        s.endFight(a);
        EXPECT_TRUE(s.recordCreditedReport(a, "3,30,63")); // the next fight
    });
    // A transaction that fails keeps none of its reports.
    EXPECT_THROW(write([&](PlayerStore& s) {
                     s.recordCreditedReport(b, "1,1,1");
                     throw std::runtime_error("refused");
                 }),
                 std::runtime_error);
    write([&](PlayerStore& s) { EXPECT_TRUE(s.recordCreditedReport(b, "1,1,1")); });
}

TEST_P(StoreTest, ASuspensionLastsUntilTheRestore)
{
    const std::int64_t a = newPlayer("dev-a"), b = newPlayer("dev-b");
    m_store->writeConsole([&](PlayerStore& players, ConsoleStore& console) {
        EXPECT_FALSE(players.suspension(a));
        EXPECT_TRUE(console.suspend(a, Suspension{kNow, "shell:root", "farmed gold with a second account"}));
        EXPECT_FALSE(console.suspend(a, Suspension{kNow + 1, "alice", "again"})); // the first one stands
        auto s = players.suspension(a);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->since, kNow);
        EXPECT_EQ(s->operatorName, "shell:root");
        EXPECT_EQ(s->reason, "farmed gold with a second account");
        EXPECT_FALSE(players.suspension(b));
        EXPECT_FALSE(console.restore(b));
        auto lifted = console.restore(a);
        ASSERT_TRUE(lifted);
        EXPECT_EQ(lifted->operatorName, "shell:root");
        EXPECT_FALSE(players.suspension(a));
    });
}

// What winners were paid, by player and by pair, counts only the games started since the day began, and a
// pair only where both players checked in.
TEST_P(StoreTest, MultiplayPaymentsAddUpByPlayerAndByPair)
{
    const std::int64_t a = newPlayer("dev-a"), b = newPlayer("dev-b"), c = newPlayer("dev-c");
    write([&](PlayerStore& s) {
        auto game = [&](std::int64_t started, std::vector<MultiplaySeat> seats) {
            const std::int64_t id = s.createGame(seats[0].playerId, 0, started);
            for (MultiplaySeat& seat : seats) {
                s.addSeat(id, seat);
                s.recordSeatResult(id, seat);
            }
            s.startGame(id, started);
        };
        game(kNow - 100, {{1, a, 0, true, 50, true, 10000}, {2, b, 0, true, 10, false, 0}}); // yesterday
        game(kNow + 10, {{1, a, 0, true, 50, true, 10000}, {2, b, 0, true, 10, false, 0}});
        game(kNow + 20, {{1, b, 0, true, 50, true, 7000}, {2, a, 0, true, 10, false, 0}});
        game(kNow + 30, {{1, a, 0, true, 50, true, 15000}, {2, c, 0, true, 10, false, 0}});
        game(kNow + 40, {{1, c, 0, true, 50, true, 15000}, {2, b, 0, false, 0, false, 0}}); // b never came
        EXPECT_EQ(s.multiplayPaid(a, kNow), 25000);
        EXPECT_EQ(s.multiplayPaid(a, kNow - 100), 35000);
        EXPECT_EQ(s.multiplayPaid(b, kNow), 7000);
        EXPECT_EQ(s.multiplayPairPaid(a, b, kNow), 17000);
        EXPECT_EQ(s.multiplayPairPaid(b, a, kNow), 17000);
        EXPECT_EQ(s.multiplayPairPaid(a, c, kNow), 15000);
        EXPECT_EQ(s.multiplayPairPaid(b, c, kNow), 0);
        EXPECT_EQ(s.seats(1)[0].paid, 10000);
    });
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::ValuesIn(backends()),
                         [](const ::testing::TestParamInfo<Backend>& info) { return info.param.name; });

} // namespace
} // namespace anvilserver
