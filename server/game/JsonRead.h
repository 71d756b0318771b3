#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <string>

namespace anvilserver {

// Reading the server's own data files: a missing or mistyped member is an error of the data, reported
// with the member's name, so that a broken file stops the server at start instead of misbehaving later.
// The deepest nesting of arrays and objects a data file may have (the tables need four).
constexpr std::size_t kMaxJsonDepth = 32;

// A JSON object, or std::runtime_error saying what is wrong (the caller names the file): not JSON,
// not an object, or nested deeper than kMaxJsonDepth.
rapidjson::Document parseJsonObject(const std::string& text);
rapidjson::Document readJsonFile(const std::string& path);
const rapidjson::Value& member(const rapidjson::Value& object, const char* name);
std::int64_t integerMember(const rapidjson::Value& object, const char* name);
std::int64_t integerMember(const rapidjson::Value& object, const char* name, std::int64_t fallback);
std::string textMember(const rapidjson::Value& object, const char* name);

} // namespace anvilserver
