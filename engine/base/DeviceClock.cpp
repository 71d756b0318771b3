#include "engine/base/DeviceClock.h"

#include <atomic>
#include <chrono>

namespace engine {

namespace {
std::atomic<bool> g_pinned{false};
std::atomic<double> g_pinnedTime{0};
} // namespace

double deviceTime()
{
    if (g_pinned.load())
        return g_pinnedTime.load();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void setDeviceTime(double seconds)
{
    g_pinnedTime.store(seconds);
    g_pinned.store(true);
}

void advanceDeviceTime(double seconds)
{
    if (!g_pinned.load())
        setDeviceTime(deviceTime());
    g_pinnedTime.store(g_pinnedTime.load() + seconds);
}

void clearDeviceTime()
{
    g_pinned.store(false);
}

bool deviceTimePinned()
{
    return g_pinned.load();
}

} // namespace engine
