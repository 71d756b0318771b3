#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace anvilserver {

// What the game's endpoints have answered since the start: counts and latency histograms by endpoint and
// result code, and the store purchases credited and refused. Written by the front's threads, read by the
// operator listener.
class ServerMetrics
{
public:
    // Upper bounds (seconds) of the latency buckets; a last, unbounded bucket catches the rest.
    static constexpr std::array<double, 12> kBucketBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                             0.05,   0.1,   0.25,   0.5,   1.0,  2.5};

    struct Series
    {
        std::string endpoint;
        int result = 0;
        std::uint64_t count = 0;
        double secondsSum = 0;
        std::array<std::uint64_t, kBucketBounds.size() + 1> buckets{}; // per bucket, not cumulative
    };

    // `endpoint` is one of the endpoint table's constant paths: its address is the series' key, so that a
    // request costs a lookup, not an allocation.
    void recordRequest(const char* endpoint, int result, double seconds);
    void recordPurchase(bool credited) { ++(credited ? m_credited : m_refused); }

    std::vector<Series> series() const; // by endpoint, then result
    std::uint64_t purchasesCredited() const { return m_credited.load(); }
    std::uint64_t purchasesRefused() const { return m_refused.load(); }

    // The latency below which `fraction` of the series' requests were answered, read from the buckets
    // (the upper bound of the bucket where that share is reached).
    static double quantile(const Series& series, double fraction);
    // Every series added up: all requests, whatever their endpoint and result.
    static Series total(const std::vector<Series>& all);

private:
    // The front's threads each count into one of a few shards, so that they seldom wait for one another;
    // a reader adds the shards up.
    struct Shard
    {
        std::mutex mutex;
        std::map<std::pair<const char*, int>, Series> series;
    };
    static constexpr std::size_t kShards = 16;
    mutable std::array<Shard, kShards> m_shards;
    std::atomic<std::uint64_t> m_credited{0}, m_refused{0};
};

} // namespace anvilserver
