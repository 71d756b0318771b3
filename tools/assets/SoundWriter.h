#pragma once

#include <string>

#include "Manifest.h"

namespace assets {

// 16-bit mono PCM WAV, 22050 Hz: the tones as sine waves with short fades (no clicks).
std::string wavBytes(const Sound& sound);

// MPEG-1 Layer III, 48 kHz mono, 64 kbit/s. Each granule carries one spectral line near the
// tone's frequency, which decodes to a soft tone; no encoder library is needed for that.
std::string mp3Bytes(const Sound& sound);

} // namespace assets
