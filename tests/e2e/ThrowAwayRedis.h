#pragma once

#include <filesystem>
#include <string>

// A throw-away Redis for the game server's rooms (tools/redis-run.sh), in `dir`; stopped with this
// object, or once the test program is gone.
class ThrowAwayRedis
{
public:
    explicit ThrowAwayRedis(const std::filesystem::path& dir);
    ~ThrowAwayRedis();
    ThrowAwayRedis(const ThrowAwayRedis&) = delete;
    ThrowAwayRedis& operator=(const ThrowAwayRedis&) = delete;

    const std::string& uri() const { return m_uri; } // empty when it did not start

private:
    std::filesystem::path m_dir;
    std::string m_uri;
};
