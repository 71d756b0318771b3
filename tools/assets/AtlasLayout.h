#pragma once

#include <vector>

#include "Manifest.h"

namespace assets {

// Where each frame of an atlas goes on its sheet: shelves filled left to right, tallest
// frames first, 2 pixels apart. A turned frame takes its height as width on the sheet.
class AtlasLayout
{
public:
    struct Place
    {
        int x = 0, y = 0;
        int width = 0, height = 0; // the region on the sheet (swapped for turned frames)
    };

    static AtlasLayout pack(const std::vector<Picture>& frames);

    const std::vector<Place>& places() const { return m_places; } // in the frames' order
    int sheetWidth() const { return m_width; }
    int sheetHeight() const { return m_height; }

private:
    std::vector<Place> m_places;
    int m_width = 0, m_height = 0;
};

} // namespace assets
