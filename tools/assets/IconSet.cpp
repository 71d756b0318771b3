#include "IconSet.h"

#include <fstream>
#include <rapidjson/document.h>
#include <sstream>
#include <stdexcept>

namespace assets {

IconSet IconSet::load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("the Game Icons set is not at " + path +
                                 " (make icons installs it with npm, from tools/assets/icons/)");
    std::ostringstream text;
    text << in.rdbuf();
    rapidjson::Document document;
    document.Parse(text.str().c_str(), text.str().size());
    if (document.HasParseError() || !document.IsObject() || !document.HasMember("icons") ||
        !document["icons"].IsObject())
        throw std::runtime_error(path + " is not an icon set (an object with \"icons\")");
    IconSet set;
    if (document.HasMember("width") && document["width"].IsInt())
        set.m_width = document["width"].GetInt();
    if (document.HasMember("height") && document["height"].IsInt())
        set.m_height = document["height"].GetInt();
    for (const auto& icon : document["icons"].GetObject()) {
        if (icon.value.IsObject() && icon.value.HasMember("body") && icon.value["body"].IsString())
            set.m_bodies.emplace(icon.name.GetString(), icon.value["body"].GetString());
    }
    return set;
}

std::string IconSet::svg(const std::string& name, const std::string& colour) const
{
    auto found = m_bodies.find(name);
    if (found == m_bodies.end())
        throw std::runtime_error("no icon \"" + name + "\" in the Game Icons set");
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(m_width) + "\" height=\"" +
           std::to_string(m_height) + "\" viewBox=\"0 0 " + std::to_string(m_width) + " " +
           std::to_string(m_height) + "\" color=\"" + colour + "\">" + found->second + "</svg>";
}

} // namespace assets
