#include "Plist.h"

#include <filesystem>
#include <sstream>

#include "Markup.h"

namespace assets {

std::string plistText(const Atlas& atlas, const AtlasLayout& layout)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n    <key>frames</key>\n    <dict>\n";
    for (size_t i = 0; i < atlas.frames.size(); ++i) {
        const Picture& frame = atlas.frames[i];
        const AtlasLayout::Place& place = layout.places()[i];
        out << "        <key>" << markupEscaped(frame.name) << "</key>\n        <dict>\n"
            << "            <key>frame</key>\n            <string>{{" << place.x << ',' << place.y << "},{"
            << frame.width << ',' << frame.height << "}}</string>\n"
            << "            <key>offset</key>\n            <string>{0,0}</string>\n"
            << "            <key>rotated</key>\n            " << (frame.rotated ? "<true/>" : "<false/>")
            << '\n'
            << "            <key>sourceColorRect</key>\n            <string>{{0,0},{" << frame.width << ','
            << frame.height << "}}</string>\n"
            << "            <key>sourceSize</key>\n            <string>{" << frame.width << ','
            << frame.height << "}</string>\n        </dict>\n";
    }
    std::string sheet = std::filesystem::path(atlas.sheet)
                            .lexically_relative(std::filesystem::path(atlas.plist).parent_path());
    out << "    </dict>\n    <key>metadata</key>\n    <dict>\n"
        << "        <key>format</key>\n        <integer>2</integer>\n"
        << "        <key>realTextureFileName</key>\n        <string>" << markupEscaped(sheet) << "</string>\n"
        << "        <key>size</key>\n        <string>{" << layout.sheetWidth() << ',' << layout.sheetHeight()
        << "}</string>\n"
        << "        <key>textureFileName</key>\n        <string>" << markupEscaped(sheet) << "</string>\n"
        << "    </dict>\n</dict>\n</plist>\n";
    return out.str();
}

} // namespace assets
