#pragma once

#include <string>

#include "AtlasLayout.h"
#include "Manifest.h"

namespace assets {

// The atlas as a format-2 property list: per frame "frame" {{x,y},{w,h}} with the frame's
// upright size, "offset", "rotated", "sourceSize"; metadata names the sheet relative to the plist.
std::string plistText(const Atlas& atlas, const AtlasLayout& layout);

} // namespace assets
