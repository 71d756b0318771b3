/*
 * Doubles the reply buffer when Put() lacks room for three more bytes.
 */
#include "JsonWriter.h"

namespace anvilserver {

void ReplyStream::grow()
{
    m_text.resize(2 * m_text.size());
}

} // namespace anvilserver
