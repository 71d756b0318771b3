#pragma once

#include <functional>
#include <string>

namespace engine {

// Writes one line to the platform log (stderr on the desktop, tagged "anvilcrest").
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a line as it is, without formatting.
void logLine(const std::string& line);

// Tests install a sink to see every line; an empty function restores stderr.
// The sink receives the line without the trailing newline.
using LogSink = std::function<void(const std::string& line)>;
void setLogSink(LogSink sink);

// Also echo lines to stderr while a sink is installed (off by default).
void setLogEcho(bool echo);

} // namespace engine
