#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string_view>

namespace anvilserver {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

inline void writeText(JsonWriter& out, const char* key, std::string_view value)
{
    out.Key(key);
    out.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

inline void writeInt(JsonWriter& out, const char* key, long long value)
{
    out.Key(key);
    out.Int64(value);
}

} // namespace anvilserver
