#pragma once

#include "Database.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace anvilserver {

// A fixed set of read-only connections to one database file, one per request that reads (writes go
// through the WriteQueue).
class DatabasePool
{
public:
    DatabasePool(const std::string& path, int size);

    class Lease
    {
    public:
        Lease(DatabasePool& pool, std::unique_ptr<Database> db) : m_pool(&pool), m_db(std::move(db)) {}
        ~Lease();
        Lease(Lease&&) = default;
        Database& operator*() const { return *m_db; }
        Database* operator->() const { return m_db.get(); }

    private:
        DatabasePool* m_pool;
        std::unique_ptr<Database> m_db;
    };

    Lease acquire();
    std::uint64_t waits() const { return m_waits.load(); } // acquisitions that found no free connection

private:
    void giveBack(std::unique_ptr<Database> db);

    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<Database>> m_free;
    std::atomic<std::uint64_t> m_waits{0};
};

} // namespace anvilserver
