#include "StorageFailureLog.h"

#include <cstdio>

namespace anvilserver {

void StorageFailureLog::failed(const std::string& what)
{
    std::lock_guard lock(m_mutex);
    m_failing.store(true, std::memory_order_relaxed);
    if (m_logged.insert(what).second)
        std::fprintf(stderr, "anvilcrest-server: storage error: %s (said once until storage answers again)\n",
                     what.c_str());
}

void StorageFailureLog::succeeded()
{
    if (!m_failing.load(std::memory_order_relaxed))
        return;
    std::lock_guard lock(m_mutex);
    if (m_logged.empty())
        return;
    m_logged.clear();
    m_failing.store(false, std::memory_order_relaxed);
    std::fprintf(stderr, "anvilcrest-server: storage answers again\n");
}

} // namespace anvilserver
