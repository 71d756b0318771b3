#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace anvilserver::rooms {

// What the rooms of this instance have done since the start, for /metrics. Counted on the service's
// thread, read by the operator listener's.
struct RoomMetrics
{
    // Upper bounds (seconds) of the fan-out latency buckets, from the moment the sender's instance took a
    // message to the moment this instance handed it to a receiver's connection; a last bucket takes the
    // rest. Across machines the figure includes their clocks' difference.
    static constexpr std::array<double, 11> kBucketBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                             0.05,   0.1,   0.25,   0.5,   1.0};

    std::atomic<std::int64_t> connections{0};
    std::atomic<std::int64_t> queued{0};       // connections waiting in a quick game's queue
    std::atomic<std::int64_t> roomsFilling{0}; // rooms with a connection here, still waiting for players
    std::atomic<std::int64_t> roomsOpen{0};    // rooms with a connection here, complete
    std::atomic<std::uint64_t> messagesIn{0};  // messages this instance's connections said in their rooms
    std::atomic<std::uint64_t> messagesOut{0}; // messages handed to this instance's connections
    std::atomic<std::uint64_t> drops{0};
    std::atomic<std::uint64_t> resumes{0};
    std::atomic<std::uint64_t> refusals{0};
    std::array<std::atomic<std::uint64_t>, kBucketBounds.size() + 1> fanoutBuckets{}; // per bucket
    std::atomic<std::uint64_t> fanoutMicrosSum{0};

    void observeFanout(double seconds)
    {
        std::size_t bucket = 0;
        while (bucket < kBucketBounds.size() && seconds > kBucketBounds[bucket])
            ++bucket;
        ++fanoutBuckets[bucket];
        fanoutMicrosSum += static_cast<std::uint64_t>(seconds > 0 ? seconds * 1e6 : 0);
    }
};

} // namespace anvilserver::rooms
