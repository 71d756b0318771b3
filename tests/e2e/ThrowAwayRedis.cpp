#include "ThrowAwayRedis.h"

#include <unistd.h>

#include "Process.h"

ThrowAwayRedis::ThrowAwayRedis(const std::filesystem::path& dir) : m_dir(dir)
{
    const std::string log = (dir.parent_path() / (dir.filename().string() + ".log")).string();
    Process start({ANVIL_REDIS_SCRIPT, "start", dir.string(), std::to_string(getpid())}, ".", log);
    if (start.waitFor(30) == 0) {
        m_uri = readFile(dir / "uri");
        while (!m_uri.empty() && (m_uri.back() == '\n' || m_uri.back() == '\r'))
            m_uri.pop_back();
    }
}

ThrowAwayRedis::~ThrowAwayRedis()
{
    Process stop({ANVIL_REDIS_SCRIPT, "stop", m_dir.string()}, ".", "/dev/null");
    stop.waitFor(30);
}
