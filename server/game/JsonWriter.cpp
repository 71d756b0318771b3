#include "JsonWriter.h"

namespace anvilserver {

void ReplyStream::grow(std::size_t bytes)
{
    const std::size_t written = static_cast<std::size_t>(m_at - m_text.data());
    m_text.resize(2 * m_text.size() + 3 * bytes);
    m_at = m_text.data() + written;
    m_end = m_text.data() + m_text.size();
}

std::string ReplyStream::take()
{
    m_text.resize(static_cast<std::size_t>(m_at - m_text.data()));
    return std::move(m_text);
}

} // namespace anvilserver
