#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace anvilserver {

// While the database is away every request fails the same way: the log says each kind of failure once,
// and once that storage answers again, instead of a line per request.
class StorageFailureLog
{
public:
    void
    failed(const std::string& what); // writes the line unless this kind was written since the last success
    void succeeded();                // a request the storage served; cheap while nothing failed

private:
    std::atomic<bool> m_failing{false};
    std::mutex m_mutex;
    std::set<std::string> m_logged;
};

} // namespace anvilserver
