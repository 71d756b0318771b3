#pragma once

#include "PercentCodec.h"

#include <rapidjson/writer.h>

#include <string>
#include <string_view>

namespace anvilserver {

// Where the reply writer puts its text: as JSON, or percent-encoded on the way in, so that the 7 KB
// player document is written once instead of being written and then encoded as a copy. Every byte of a
// reply passes through here: the writer makes room once per token (PutReserve below) and then writes its
// bytes unchecked, as it does into its own StringBuffer.
class ReplyStream
{
public:
    using Ch = char;

    explicit ReplyStream(bool percentEncoded)
        : m_percentEncoded(percentEncoded), m_text(kRoom, '\0'), m_at(m_text.data()),
          m_end(m_text.data() + m_text.size())
    {
    }

    void reserve(std::size_t bytes)
    {
        if (static_cast<std::size_t>(m_end - m_at) < (m_percentEncoded ? 3 * bytes : bytes)) [[unlikely]]
            grow(bytes);
    }
    void putUnchecked(char ch)
    {
        m_at = m_percentEncoded ? putPercentEncoded(m_at, ch) : (*m_at = ch, m_at + 1);
    }
    void Put(char ch)
    {
        reserve(1);
        putUnchecked(ch);
    }
    void Flush() {}
    std::string take(); // the text written; the stream is spent afterwards

private:
    void grow(std::size_t bytes); // out of line, so that the writer inlines the rest

    static constexpr std::size_t kRoom = 8 * 1024; // an encoded reply with the document fits
    bool m_percentEncoded;
    std::string m_text; // written up to m_at, the rest room
    char* m_at;
    char* m_end;
};

// Found by argument-dependent lookup from rapidjson's writer, preferred to its generic versions.
inline void PutReserve(ReplyStream& stream, std::size_t count)
{
    stream.reserve(count);
}
inline void PutUnsafe(ReplyStream& stream, char ch)
{
    stream.putUnchecked(ch);
}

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
