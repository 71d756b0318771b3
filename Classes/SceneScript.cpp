#include "SceneScript.h"

namespace {

int intOr(const rapidjson::Value& element, const char* key, int absent)
{
    auto member = element.FindMember(key);
    return member != element.MemberEnd() && member->value.IsInt() ? member->value.GetInt() : absent;
}

// The first of two keys that holds an int.
int intOr(const rapidjson::Value& element, const char* key, const char* alternative, int absent)
{
    return intOr(element, key, intOr(element, alternative, absent));
}

void readText(const rapidjson::Value& element, const char* key, std::string& field)
{
    auto member = element.FindMember(key);
    if (member != element.MemberEnd() && member->value.IsString())
        field.assign(member->value.GetString(), member->value.GetStringLength());
}

} // namespace

void _SceneScript::Read(const rapidjson::Value& element)
{
    command.clear();
    readText(element, "command", command);
    icon = intOr(element, "icon", "icon1", -1);
    icon2 = intOr(element, "icon2", -1);
    posx = intOr(element, "posx", -1);
    posy = intOr(element, "posy", -1);
    direction = intOr(element, "direction", "dir", -1);
    readText(element, "name", name);
    readText(element, "namekr", namekr);
    readText(element, "text", text);
    readText(element, "textkr", textkr);
    fontsize = intOr(element, "fontsize", -1);
    colour = intOr(element, "colorR", -1);
}
