#pragma once

#include "PercentCodec.h"

#include <rapidjson/writer.h>

#include <string>
#include <string_view>

namespace anvilserver {

// Where the reply writer puts its text: as JSON, or percent-encoded on the way in, so that the 7 KB
// player document is written once instead of being written and then encoded as a copy. Every byte of a
// reply passes through Put(), so it writes into room made ahead rather than appending to the string.
class ReplyStream
{
public:
    using Ch = char;

    explicit ReplyStream(bool percentEncoded) : m_percentEncoded(percentEncoded), m_text(kRoom, '\0') {}

    void Put(char ch)
    {
        if (m_size + 3 > m_text.size()) [[unlikely]]
            grow();
        char* at = m_text.data() + m_size;
        if (m_percentEncoded) {
            m_size = static_cast<std::size_t>(putPercentEncoded(at, ch) - m_text.data());
        } else {
            *at = ch;
            m_size += 1;
        }
    }
    void Flush() {}
    std::string take()
    {
        m_text.resize(m_size);
        return std::move(m_text);
    }

private:
    void grow(); // out of line, so that Put() stays small enough to be inlined into the writer

    static constexpr std::size_t kRoom = 8 * 1024; // an encoded reply with the document fits
    bool m_percentEncoded;
    std::string m_text; // m_size bytes written, the rest room
    std::size_t m_size = 0;
};

using JsonWriter = rapidjson::Writer<ReplyStream>;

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
