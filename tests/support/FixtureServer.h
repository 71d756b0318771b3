#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// An HTTP server on 127.0.0.1 (an ephemeral port) that answers each path with
// scripted replies and records every request it receives.
class FixtureServer
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
        int delayMs = 0;
        // Announce the body, send part of it, then close the connection.
        bool dropConnection = false;
    };
    struct Request
    {
        std::string path;
        std::string body;
        std::multimap<std::string, std::string> headers;
    };

    FixtureServer();
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    int port() const { return m_port; }
    // "127.0.0.1:PORT", the form of the game-server setting.
    std::string address() const;

    // Replies to `path` in this order; the last one repeats. Unscripted paths get 404.
    void script(const std::string& path, std::vector<Reply> replies);
    void script(const std::string& path, Reply reply) { script(path, std::vector<Reply>{std::move(reply)}); }

    std::vector<Request> requests() const;
    std::size_t requestCount(const std::string& path) const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};
