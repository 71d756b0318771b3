// PostgreSQL's batches of player-only writes: several requests decided in one transaction must each come
// out as if it had run alone. The batch is run directly here, so that which writes share it is the test's
// choice; the suite's PostgreSQL run (ANVIL_TEST_BACKEND=postgresql) has the cluster they need.
#include "Datastore.h"
#include "GameData.h"
#include "PgConnection.h"
#include "PgPlayerBatch.h"
#include "PgTestCluster.h"
#include "ServerConfig.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace anvilserver {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

struct Refused
{
};

class PlayerBatch : public ::testing::Test
{
protected:
    PlayerBatch()
        : m_data(GameData::load(loadServerConfig(std::string(ANVIL_DATA_DIR) + "/settings.json").dataDir))
    {
        if (!test::PgTestCluster::wanted())
            return;
        m_uri = test::PgTestCluster::get().newDatabase();
        m_store = openDatastore(m_uri, 2, m_data);
        m_db = std::make_unique<PgConnection>(m_uri);
    }

    void SetUp() override
    {
        if (!m_store)
            GTEST_SKIP() << "PostgreSQL's batches: run with ANVIL_TEST_BACKEND=postgresql";
    }

    std::int64_t newPlayer(const std::string& guestId, std::int64_t coin)
    {
        std::int64_t id = 0;
        m_store->write([&](PlayerStore& s) {
            Player p = s.create(guestId, "", kNow);
            p.gainCoin(coin, "start", 2'000'000'000);
            s.save(p, nullptr, kNow);
            id = p.id;
        });
        test::pgExecute(m_uri, "DELETE FROM ledger");
        return id;
    }

    // A write as the front makes it: the player loaded, changed and saved.
    // With `failAfterSaving`, the work throws once it has saved (as a request whose reply then fails).
    static Datastore::Work spending(std::int64_t player, std::int64_t price, const char* reason,
                                    bool failAfterSaving = false)
    {
        return [=](PlayerStore& s) {
            auto p = s.byId(player);
            const Player loaded = *p;
            if (!p->spendCoin(price, reason))
                throw Refused{};
            s.save(*p, &loaded, kNow);
            if (failAfterSaving)
                throw Refused{};
        };
    }

    std::int64_t scalar(const std::string& sql) { return test::pgScalar(m_uri, sql); }

    GameData m_data;
    std::string m_uri;
    std::unique_ptr<Datastore> m_store;
    std::unique_ptr<PgConnection> m_db;
};

TEST_F(PlayerBatch, EachWriteSeesTheOnesBeforeItAndARefusedOneLeavesNothing)
{
    const std::int64_t a = newPlayer("batch-a", 1000), b = newPlayer("batch-b", 500);
    const std::string oddKey = R"(a"b\c{d},e NULL 한)";
    std::int64_t seenByFourth = -1;
    struct Case
    {
        const char* what;
        std::int64_t player;
        Datastore::Work work;
        PlayerWrite::Outcome expected;
    };
    using enum PlayerWrite::Outcome;
    std::vector<Case> cases = {
        {"spends", a, spending(a, 100, "one"), Committed},
        {"spends, saves, then fails", a, spending(a, 50, "two", true), Failed},
        {"spends more than it has", b, spending(b, 1000, "too much"), Failed},
        {"sees the first write and not the refused one", a,
         [&](PlayerStore& s) {
             seenByFourth = s.byId(a)->coin;
             spending(a, 25, "three")(s);
         },
         Committed},
        {"names no player", 999, spending(999, 1, "nobody"), OnItsOwn},
        {"writes beside the player, then is refused", a,
         [&](PlayerStore& s) {
             s.recordFlag(a, 7, kNow);
             throw Refused{};
         },
         Failed},
        {"writes beside the player and changes text", b,
         [&](PlayerStore& s) {
             s.recordFlag(b, 8, kNow);
             auto p = s.byId(b);
             const Player loaded = *p;
             p->pushKey = oddKey;
             p->spendCoin(100, "four");
             s.save(*p, &loaded, kNow);
         },
         Committed},
        {"asks for another player", a, [&](PlayerStore& s) { s.byId(b); }, OnItsOwn},
    };
    std::deque<PlayerWrite> writes; // they stay where they are made
    for (const Case& c : cases)
        writes.emplace_back(c.player, c.work);
    std::vector<PlayerWrite*> batch;
    for (PlayerWrite& w : writes)
        batch.push_back(&w);
    runPlayerBatch(*m_db, m_data, batch);

    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(writes[i].outcome, cases[i].expected) << cases[i].what;
    EXPECT_THROW(std::rethrow_exception(writes[1].error), Refused);
    EXPECT_EQ(seenByFourth, 900);
    EXPECT_EQ(scalar("SELECT coin FROM players WHERE id = " + std::to_string(a)), 875);
    EXPECT_EQ(scalar("SELECT used_coin FROM players WHERE id = " + std::to_string(a)), 125);
    EXPECT_EQ(scalar("SELECT coin FROM players WHERE id = " + std::to_string(b)), 400);
    EXPECT_EQ(scalar("SELECT count(*) FROM players WHERE push_key = '" + oddKey +
                     "' AND id = " + std::to_string(b)),
              1);
    // The ledger in the order of the writes, each balance following the one before.
    EXPECT_EQ(scalar("SELECT string_agg(reason || ':' || delta || ':' || balance, ' ' ORDER BY id) = "
                     "'one:-100:900 three:-25:875 four:-100:400' FROM ledger"),
              1);
    EXPECT_EQ(scalar("SELECT count(*) FROM flags"), 1);
    EXPECT_EQ(scalar("SELECT player_id FROM flags"), b);
}

TEST_F(PlayerBatch, ACommitTheDatabaseRefusesKeepsNothingAndEachWriteIsDecidedAgainAlone)
{
    const std::int64_t a = newPlayer("commit-a", 1000), b = newPlayer("commit-b", 1000);
    // A check the database makes only when committing.
    test::pgExecute(m_uri, R"(
        CREATE FUNCTION refuse_marked() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN
            IF NEW.reason = 'refused at commit' THEN RAISE EXCEPTION 'refused at commit'; END IF;
            RETURN NULL;
        END $$;
        CREATE CONSTRAINT TRIGGER refuse_marked AFTER INSERT ON ledger DEFERRABLE INITIALLY DEFERRED
            FOR EACH ROW EXECUTE FUNCTION refuse_marked())");
    const auto fine = spending(a, 100, "fine"), refused = spending(b, 100, "refused at commit");
    PlayerWrite first(a, fine), second(b, refused);
    runPlayerBatch(*m_db, m_data, {&first, &second});
    EXPECT_EQ(first.outcome, PlayerWrite::Outcome::OnItsOwn);
    EXPECT_EQ(second.outcome, PlayerWrite::Outcome::OnItsOwn);
    EXPECT_EQ(scalar("SELECT count(*) FROM ledger"), 0);
    EXPECT_EQ(scalar("SELECT sum(coin) FROM players"), 2000);

    // Through the store, at once: the write the database refuses fails alone.
    std::exception_ptr errors[2];
    std::thread other([&] {
        try {
            m_store->writePlayer(b, refused);
        } catch (...) {
            errors[1] = std::current_exception();
        }
    });
    try {
        m_store->writePlayer(a, fine);
    } catch (...) {
        errors[0] = std::current_exception();
    }
    other.join();
    EXPECT_FALSE(errors[0]);
    EXPECT_THROW(std::rethrow_exception(errors[1]), StorageError);
    EXPECT_EQ(scalar("SELECT count(*) FROM ledger"), 1);
    EXPECT_EQ(scalar("SELECT coin FROM players WHERE id = " + std::to_string(a)), 900);
    EXPECT_EQ(scalar("SELECT coin FROM players WHERE id = " + std::to_string(b)), 1000);
}

// A player locked by another transaction is not waited for: its write runs alone afterwards, and the
// others in the batch go ahead.
TEST_F(PlayerBatch, APlayerLockedElsewhereIsLeftToItsOwnTransaction)
{
    const std::int64_t a = newPlayer("locked-a", 1000), b = newPlayer("locked-b", 1000);
    PgConnection other(m_uri);
    other.execute(("BEGIN; SELECT 1 FROM players WHERE id = " + std::to_string(a) + " FOR UPDATE").c_str());
    const auto spendA = spending(a, 100, "a"), spendB = spending(b, 100, "b");
    PlayerWrite first(a, spendA), second(b, spendB);
    runPlayerBatch(*m_db, m_data, {&first, &second});
    other.rollback();
    EXPECT_EQ(first.outcome, PlayerWrite::Outcome::OnItsOwn);
    EXPECT_EQ(second.outcome, PlayerWrite::Outcome::Committed);
    EXPECT_EQ(scalar("SELECT count(*) FROM ledger WHERE player_id = " + std::to_string(b)), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM ledger WHERE player_id = " + std::to_string(a)), 0);
}

} // namespace
} // namespace anvilserver
