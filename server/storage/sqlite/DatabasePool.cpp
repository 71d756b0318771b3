#include "DatabasePool.h"

namespace anvilserver {

DatabasePool::DatabasePool(const std::string& path, int size)
{
    for (int i = 0; i < size; ++i) {
        m_free.push_back(std::make_unique<Database>(path));
        // These connections answer without the writer, so they must never write: a rule that tried would
        // fail here instead of taking the write lock beside the writer.
        m_free.back()->execute("PRAGMA query_only=ON");
    }
}

DatabasePool::Lease DatabasePool::acquire()
{
    std::unique_lock lock(m_mutex);
    if (m_free.empty())
        ++m_waits;
    m_available.wait(lock, [this] { return !m_free.empty(); });
    auto db = std::move(m_free.back());
    m_free.pop_back();
    return Lease(*this, std::move(db));
}

void DatabasePool::giveBack(std::unique_ptr<Database> db)
{
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(db));
    }
    m_available.notify_one();
}

DatabasePool::Lease::~Lease()
{
    if (m_db)
        m_pool->giveBack(std::move(m_db));
}

} // namespace anvilserver
