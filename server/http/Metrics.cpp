/*
 * Counts each answered request into a latency histogram held in one of several mutex-guarded
 * shards, and folds the shards together when a reader asks. Recording locks just the calling
 * thread's shard. total() and quantile() work on the merged copies that series() returns, so they
 * need no lock.
 */
#include "Metrics.h"

#include <algorithm>

namespace anvilserver {
namespace {

void addTo(ServerMetrics::Series& sum, const ServerMetrics::Series& s)
{
    sum.count += s.count;
    sum.secondsSum += s.secondsSum;
    for (std::size_t i = 0; i < sum.buckets.size(); ++i)
        sum.buckets[i] += s.buckets[i];
}

} // namespace

void ServerMetrics::recordRequest(const char* endpoint, int result, double seconds)
{
    // Finds the first bound not below the time: 0.003 s gives index 3 (0.005), and anything over
    // 2.5 s gives 12, the unbounded bucket.
    const auto bucket = static_cast<std::size_t>(
        std::lower_bound(kBucketBounds.begin(), kBucketBounds.end(), seconds) - kBucketBounds.begin());
    static std::atomic<std::size_t> threads{0};
    // Fixed at a thread's first call; the 17th thread shares shard 0 with the first, hence the
    // lock.
    thread_local const std::size_t mine = threads++ % kShards;
    Shard& shard = m_shards[mine];
    std::lock_guard lock(shard.mutex);
    auto [found, added] = shard.series.try_emplace({endpoint, result});
    Series& series = found->second;
    if (added)
        series.endpoint = endpoint, series.result = result;
    ++series.count;
    series.secondsSum += seconds;
    ++series.buckets[bucket];
}

std::vector<ServerMetrics::Series> ServerMetrics::series() const
{
    // Keyed by text, not address, so shards' entries for equal paths join.
    std::map<std::pair<std::string, int>, Series> merged; // by endpoint, then result
    for (Shard& shard : m_shards) {
        // Shards are locked in turn, so requests recorded meanwhile may be partly included.
        std::lock_guard lock(shard.mutex);
        for (const auto& [key, s] : shard.series) {
            Series& into = merged[{s.endpoint, s.result}];
            into.endpoint = s.endpoint, into.result = s.result;
            addTo(into, s);
        }
    }
    std::vector<Series> all;
    for (auto& [key, s] : merged)
        all.push_back(std::move(s));
    return all;
}

ServerMetrics::Series ServerMetrics::total(const std::vector<Series>& all)
{
    Series sum;
    for (const Series& s : all)
        addTo(sum, s);
    return sum;
}

double ServerMetrics::quantile(const Series& series, double fraction)
{
    if (series.count == 0)
        return 0;
    // With 10 requests bucketed 4, 3, 3, fraction 0.5 wants 5; the running count reaches 7 at the
    // second bucket, giving 0.001.
    const double wanted = fraction * static_cast<double>(series.count);
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < kBucketBounds.size(); ++i) {
        seen += series.buckets[i];
        if (static_cast<double>(seen) >= wanted)
            return kBucketBounds[i];
    }
    return kBucketBounds.back(); // beyond the last bound: the most a histogram can tell
}

} // namespace anvilserver
