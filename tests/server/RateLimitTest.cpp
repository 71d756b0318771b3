// Each player's requests go through a token bucket: a burst, then the bucket's rate; past it a defined
// refusal (HTTP 429, result 905) that changes nothing.
#include "ServerFixture.h"

#include "PercentCodec.h"
#include "RateLimiter.h"

#include <gtest/gtest.h>

using namespace anvilserver;
using namespace anvilserver::test;

TEST(RateLimiter, ABucketHoldsItsBurstAndFillsAtItsRate)
{
    RateLimiter limiter(10, 5); // 5 at once, then one every 0.1 s
    const auto t0 = RateLimiter::Clock::now();
    auto at = [&](double seconds) {
        return t0 + std::chrono::duration_cast<RateLimiter::Clock::duration>(
                        std::chrono::duration<double>(seconds));
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(limiter.take(1, t0)) << i;
    EXPECT_FALSE(limiter.take(1, t0));
    EXPECT_TRUE(limiter.take(2, t0)) << "another player has a bucket of their own";
    EXPECT_FALSE(limiter.take(1, at(0.05)));
    EXPECT_TRUE(limiter.take(1, at(0.15)));
    EXPECT_FALSE(limiter.take(1, at(0.15)));
    // An hour idle fills the bucket, no fuller than its burst.
    int taken = 0;
    while (limiter.take(1, at(3600)))
        ++taken;
    EXPECT_EQ(taken, 5);
    EXPECT_FALSE(limiter.take(1, at(10))) << "a clock that goes back fills nothing";

    RateLimiter none(0, 1);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(none.take(1, t0));
    EXPECT_EQ(none.trackedPlayers(), 0u);
}

// Buckets that filled up again are forgotten: memory follows the players active lately.
TEST(RateLimiter, FullBucketsAreForgotten)
{
    RateLimiter limiter(1000, 2);
    const auto t0 = RateLimiter::Clock::now();
    for (std::int64_t player = 0; player < 100000; ++player)
        limiter.take(player, t0);
    EXPECT_EQ(limiter.trackedPlayers(), 100000u);
    for (std::int64_t player = 0; player < 100000; ++player)
        limiter.take(player % 16, t0 + std::chrono::seconds(1));
    EXPECT_LT(limiter.trackedPlayers(), 100u);
}

TEST(RateLimit, APlayerFasterThanTheLimitIsRefusedAndNothingChanges)
{
    ServerFixture server([](ServerConfig& config) {
        config.rateLimitPerSecond = 0.001; // no token comes back while the test runs
        config.rateLimitBurst = 4;
    });
    GameClient c = server.client(), other = server.client();
    c.login("hasty-device"); // 1
    other.login("calm-device");
    ASSERT_EQ(c.post("/buyequip.php", c.identity() + "&type=0")["result"].GetInt(), 100); // 2
    ASSERT_EQ(c.post("/battle_v2.php", c.identity())["result"].GetInt(), 100);            // 3
    ASSERT_EQ(c.post("/ranking_simple.php", c.identity())["result"].GetInt(), 100);       // 4
    const std::int64_t hearts = server.scalar("SELECT hearts FROM players WHERE guest_id = 'hasty-device'");
    const std::int64_t coin = server.scalar("SELECT coin FROM players WHERE guest_id = 'hasty-device'");
    httplib::Client http("127.0.0.1", server.port());
    for (const char* path : {"/upgrade.php", "/battle_v2.php", "/post_list.php"}) {
        auto reply = http.Post(std::string("/ancrx_service") + path, {{"Cookie", c.cookie}},
                               c.identity() + "&type=0&abp=0", "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 429) << path;
        EXPECT_EQ(reply->get_header_value("Retry-After"), "1");
        const std::string text =
            std::string(path) == "/post_list.php" ? reply->body : percentDecode(reply->body).value_or("");
        EXPECT_EQ(text, "{\"result\":905}") << path;
    }
    EXPECT_EQ(server.scalar("SELECT hearts FROM players WHERE guest_id = 'hasty-device'"), hearts);
    EXPECT_EQ(server.scalar("SELECT coin FROM players WHERE guest_id = 'hasty-device'"), coin);
    EXPECT_EQ(other.post("/battle_v2.php", other.identity())["result"].GetInt(), 100) << "others play on";
}
