#pragma once
// The sprite-throughput race: N sprites that share one 32 × 32 RGBA texture bounce
// around a 1280 × 720 frame (bunnymark motion, the same seed for every contestant),
// alpha blended and read back every frame. A contestant is a function that draws
// the bunnies as they stand and reads the frame back.
//
// Prints, one line each, "renderer <GL renderer string>", "frame <N> <median ms>" for
// N = 1,000, 5,000 and 20,000, "cpu <N> <median ms>" (the main thread's own CPU time of a
// frame: what is left once the rasteriser's threads are set aside), and "max60 <N>": the
// largest N whose median frame stays within 1/60 s (doubling, then bisection to 1 %).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

namespace bunnies {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSide = 32;
constexpr double kFrameBudgetMs = 1000.0 / 60;

struct Bunny
{
    float x, y;   // top-left corner, y down
    float vx, vy; // pixels per frame
};

// The shared sprite: a round gradient with a soft, half-transparent rim, so blending matters.
inline std::vector<uint8_t> texturePixels()
{
    std::vector<uint8_t> rgba(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            float dx = (static_cast<float>(x) - 15.5f) / 16, dy = (static_cast<float>(y) - 15.5f) / 16;
            float r2 = dx * dx + dy * dy;
            uint8_t* p = &rgba[(y * kSide + x) * 4];
            p[0] = static_cast<uint8_t>(255 - x * 4);
            p[1] = static_cast<uint8_t>(120 + y * 4);
            p[2] = 200;
            p[3] = r2 > 1 ? 0 : r2 > 0.6f ? 128 : 255;
        }
    }
    return rgba;
}

class Herd
{
public:
    void resize(size_t count)
    {
        std::mt19937 random(20261224);
        std::uniform_real_distribution<float> speed(-4, 4);
        m_bunnies.resize(count);
        for (size_t i = 0; i < count; ++i)
            m_bunnies[i] = {static_cast<float>(i * 37 % (kWidth - kSide)), static_cast<float>(i * 53 % 300),
                            speed(random), speed(random)};
    }
    // One step of the classic motion: gravity, bounce off the floor and the walls.
    void step()
    {
        for (Bunny& b : m_bunnies) {
            b.x += b.vx;
            b.y += b.vy;
            b.vy += 0.5f;
            if (b.x < 0 || b.x > kWidth - kSide) {
                b.vx = -b.vx;
                b.x = std::clamp(b.x, 0.0f, static_cast<float>(kWidth - kSide));
            }
            if (b.y > kHeight - kSide) {
                b.vy = -0.85f * b.vy;
                b.y = static_cast<float>(kHeight - kSide);
            }
            b.y = std::max(b.y, 0.0f);
        }
    }
    const std::vector<Bunny>& bunnies() const { return m_bunnies; }

private:
    std::vector<Bunny> m_bunnies;
};

// Draws the herd (resized to the count when it changes) and reads the frame back.
using Contestant = std::function<void(const std::vector<Bunny>&)>;

inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct FrameTimes
{
    double wallMs, cpuMs; // medians
};

// Median wall and main-thread CPU time of one frame (move + draw + read-back) at `count` bunnies.
inline FrameTimes medianFrame(Herd& herd, const Contestant& drawAndRead, size_t count, int frames = 40)
{
    herd.resize(count);
    for (int i = 0; i < 5; ++i) { // warm-up: uploads, buffer growth
        herd.step();
        drawAndRead(herd.bunnies());
    }
    std::vector<double> wall, cpu;
    for (int i = 0; i < frames; ++i) {
        auto start = std::chrono::steady_clock::now();
        double cpuStart = threadCpuMs();
        herd.step();
        drawAndRead(herd.bunnies());
        cpu.push_back(threadCpuMs() - cpuStart);
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    auto median = [frames](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + frames / 2, v.end());
        return v[static_cast<size_t>(frames / 2)];
    };
    return {median(wall), median(cpu)};
}

inline size_t largestAt60(Herd& herd, const Contestant& drawAndRead)
{
    size_t fits = 0, fails = 1000;
    // Doubling finds a count that misses the budget (bounded at 2^22 sprites).
    while (fails < (size_t{1} << 22) && medianFrame(herd, drawAndRead, fails, 20).wallMs <= kFrameBudgetMs) {
        fits = fails;
        fails *= 2;
    }
    for (int step = 0; step < 20 && fails - fits > std::max<size_t>(fits / 100, 1); ++step) {
        size_t middle = fits + (fails - fits) / 2;
        (medianFrame(herd, drawAndRead, middle, 20).wallMs <= kFrameBudgetMs ? fits : fails) = middle;
    }
    return fits;
}

// `counts` given: only the frame times at those counts (to look at one region closely).
inline void race(const char* rendererName, const Contestant& drawAndRead, const std::vector<size_t>& counts)
{
    std::printf("renderer %s\n", rendererName);
    Herd herd;
    for (size_t count : counts.empty() ? std::vector<size_t>{1000, 5000, 20000} : counts) {
        FrameTimes times = medianFrame(herd, drawAndRead, count);
        std::printf("frame %zu %.3f\ncpu %zu %.3f\n", count, times.wallMs, count, times.cpuMs);
    }
    if (counts.empty())
        std::printf("max60 %zu\n", largestAt60(herd, drawAndRead));
    std::fflush(stdout);
}

// Counts from the command line, from argument `first` on; the ones that are not numbers are skipped.
inline std::vector<size_t> countsFrom(int argc, char** argv, int first)
{
    std::vector<size_t> counts;
    for (int i = first; i < argc; ++i) {
        char* end = nullptr;
        unsigned long count = std::strtoul(argv[i], &end, 10);
        if (end != argv[i] && *end == '\0' && count > 0 && count <= (1ul << 22))
            counts.push_back(count);
        else
            std::fprintf(stderr, "not a sprite count: '%s'\n", argv[i]);
    }
    return counts;
}

} // namespace bunnies
