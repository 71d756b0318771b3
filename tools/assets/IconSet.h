#pragma once

#include <map>
#include <string>

namespace assets {

// The icons of an Iconify JSON set (the Game Icons set the placeholder art is drawn
// from): each a 512 × 512 SVG body of paths in "currentColor".
class IconSet
{
public:
    IconSet() = default;
    // Throws std::runtime_error when the file cannot be read or is not an icon set.
    static IconSet load(const std::string& path);

    bool empty() const { return m_bodies.empty(); }
    // A whole SVG document of the icon painted in `colour` ("#rrggbb"); throws
    // std::runtime_error naming the icon when the set has none of that name.
    std::string svg(const std::string& name, const std::string& colour) const;

private:
    std::map<std::string, std::string> m_bodies;
    int m_width = 512, m_height = 512;
};

} // namespace assets
