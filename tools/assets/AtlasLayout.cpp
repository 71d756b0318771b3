#include "AtlasLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace assets {

namespace {

// Gaps keep linear filtering from bleeding one frame's edge into its neighbour.
constexpr int kGap = 2;

} // namespace

AtlasLayout AtlasLayout::pack(const std::vector<Picture>& frames)
{
    AtlasLayout layout;
    layout.m_places.resize(frames.size());
    double area = 0;
    int widest = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        Place& place = layout.m_places[i];
        place.width = frames[i].rotated ? frames[i].height : frames[i].width;
        place.height = frames[i].rotated ? frames[i].width : frames[i].height;
        area += double(place.width + kGap) * (place.height + kGap);
        widest = std::max(widest, place.width);
    }
    // Roughly square sheets, never narrower than the widest frame.
    int shelfWidth = std::max(widest + kGap, static_cast<int>(std::ceil(std::sqrt(area * 1.15))));

    std::vector<size_t> order(frames.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return layout.m_places[a].height > layout.m_places[b].height;
    });
    int x = kGap, y = kGap, shelfHeight = 0;
    for (size_t index : order) {
        Place& place = layout.m_places[index];
        if (x + place.width + kGap > shelfWidth && x > kGap) {
            y += shelfHeight + kGap;
            x = kGap;
            shelfHeight = 0;
        }
        place.x = x;
        place.y = y;
        x += place.width + kGap;
        shelfHeight = std::max(shelfHeight, place.height);
        layout.m_width = std::max(layout.m_width, x);
    }
    layout.m_height = y + shelfHeight + kGap;
    return layout;
}

} // namespace assets
