#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// Writes RGBA8 pixels (rows top-down) as a PNG; false and one log line on failure.
bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height);

} // namespace engine
