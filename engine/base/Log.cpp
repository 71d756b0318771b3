#include "engine/base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace engine {

namespace {

std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogSink& logSink()
{
    static LogSink sink;
    return sink;
}

bool g_echo = false;

} // namespace

void logLine(const std::string& line)
{
    // Lines may come from the network thread or a host thread.
    std::lock_guard lock(logMutex());
    if (logSink()) {
        logSink()(line);
        if (!g_echo)
            return;
    }
    std::fprintf(stderr, "anvilcrest: %s\n", line.c_str());
}

void log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        line.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    logLine(line);
}

void setLogSink(LogSink sink)
{
    std::lock_guard lock(logMutex());
    logSink() = std::move(sink);
}

void setLogEcho(bool echo)
{
    std::lock_guard lock(logMutex());
    g_echo = echo;
}

} // namespace engine
