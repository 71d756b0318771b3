#include "JsonRead.h"

#include <rapidjson/error/en.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace anvilserver {

namespace {

// Where the text nests arrays and objects deeper than kMaxJsonDepth, or npos: checked before parsing,
// so that no file, however deep, takes the parser (or anything that walks the result) down that far.
std::size_t tooDeepAt(const std::string& text)
{
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return at;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::string::npos;
}

} // namespace

rapidjson::Document parseJsonObject(const std::string& text)
{
    if (const std::size_t at = tooDeepAt(text); at != std::string::npos)
        throw std::runtime_error("nested more than " + std::to_string(kMaxJsonDepth) + " deep at offset " +
                                 std::to_string(at));
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    if (doc.HasParseError())
        throw std::runtime_error(std::string(rapidjson::GetParseError_En(doc.GetParseError())) +
                                 " at offset " + std::to_string(doc.GetErrorOffset()));
    if (!doc.IsObject())
        throw std::runtime_error("the top level is not an object");
    return doc;
}

rapidjson::Document readJsonFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    return parseJsonObject(text.str());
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
