#include "JsonRead.h"

#include <rapidjson/error/en.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace anvilserver {

rapidjson::Document readJsonFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    doc.Parse(text.str().c_str());
    if (doc.HasParseError())
        throw std::runtime_error(path + ": " + rapidjson::GetParseError_En(doc.GetParseError()) +
                                 " at offset " + std::to_string(doc.GetErrorOffset()));
    if (!doc.IsObject())
        throw std::runtime_error(path + ": the top level is not an object");
    return doc;
}

const rapidjson::Value& member(const rapidjson::Value& object, const char* name)
{
    if (!object.IsObject())
        throw std::runtime_error(std::string("not an object where '") + name + "' is expected");
    auto found = object.FindMember(name);
    if (found == object.MemberEnd())
        throw std::runtime_error(std::string("missing member '") + name + "'");
    return found->value;
}

std::int64_t integerMember(const rapidjson::Value& object, const char* name)
{
    const auto& value = member(object, name);
    if (!value.IsInt64())
        throw std::runtime_error(std::string("member '") + name + "' is not an integer");
    return value.GetInt64();
}

std::int64_t integerMember(const rapidjson::Value& object, const char* name, std::int64_t fallback)
{
    if (!object.IsObject() || !object.HasMember(name))
        return fallback;
    return integerMember(object, name);
}

std::string textMember(const rapidjson::Value& object, const char* name)
{
    const auto& value = member(object, name);
    if (!value.IsString())
        throw std::runtime_error(std::string("member '") + name + "' is not a string");
    return {value.GetString(), value.GetStringLength()};
}

} // namespace anvilserver
