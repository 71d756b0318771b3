#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "engine/base/EngineThread.h"

namespace {

// Eight host threads hand work over at once while the engine thread keeps
// draining, as the director does at the start of each frame.
TEST(EngineThreadHandOff, EightThreadsAtOnceDeliverEveryItemOnceOnTheDrainingThread)
{
    constexpr int kThreads = 8;
    constexpr int kItemsPerThread = 5000;
    const std::thread::id engineThread = std::this_thread::get_id();

    // Touched only by the tasks, that is, only on the draining thread.
    std::vector<std::vector<int>> received(kThreads);
    int offThread = 0;

    std::latch start(kThreads + 1);
    std::atomic<int> producersDone{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kItemsPerThread; ++i) {
                engine::runOnEngineThread([&, t, i] {
                    received[t].push_back(i);
                    if (std::this_thread::get_id() != engineThread)
                        ++offThread;
                });
            }
            ++producersDone;
        });
    }

    start.arrive_and_wait();
    while (producersDone < kThreads)
        engine::drainEngineThreadTasks();
    for (auto& producer : producers)
        producer.join();
    engine::drainEngineThreadTasks(); // whatever was posted after the last pass
    EXPECT_EQ(engine::drainEngineThreadTasks(), 0);

    EXPECT_EQ(offThread, 0);
    std::vector<int> expected(kItemsPerThread);
    for (int i = 0; i < kItemsPerThread; ++i)
        expected[i] = i;
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(received[t], expected) << "items of thread " << t; // each once, in posting order
}

TEST(EngineThreadHandOff, TaskPostedWhileDrainingWaitsForTheNextFrame)
{
    std::vector<int> ran;
    engine::runOnEngineThread([&] {
        ran.push_back(1);
        engine::runOnEngineThread([&] { ran.push_back(2); });
    });
    EXPECT_EQ(engine::drainEngineThreadTasks(), 1);
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_EQ(engine::drainEngineThreadTasks(), 1);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

} // namespace
