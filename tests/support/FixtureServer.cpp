#include "FixtureServer.h"

#include <chrono>
#include <thread>

#include <httplib.h>

struct FixtureServer::Impl
{
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, std::vector<Reply>> scripts;
    std::map<std::string, std::size_t> served;
    std::vector<Request> requests;

    // The reply for the next request to `path` (404 when unscripted).
    Reply next(const std::string& path)
    {
        std::lock_guard lock(mutex);
        auto it = scripts.find(path);
        if (it == scripts.end() || it->second.empty())
            return Reply{404, "", 0, false};
        std::size_t index = std::min(served[path]++, it->second.size() - 1);
        return it->second[index];
    }
};

FixtureServer::FixtureServer() : m_impl(std::make_unique<Impl>())
{
    Impl* impl = m_impl.get();
    auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(impl->mutex);
            Request recorded{req.path, req.body, {}};
            for (const auto& [name, value] : req.headers)
                recorded.headers.emplace(name, value);
            impl->requests.push_back(std::move(recorded));
        }
        Reply reply = impl->next(req.path);
        if (reply.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        res.status = reply.status;
        if (!reply.dropConnection) {
            res.set_content(reply.body, "text/plain");
            return;
        }
        // Promise more than is sent; returning false makes the server close the connection.
        std::string partial = reply.body.substr(0, reply.body.size() / 2);
        res.set_content_provider(reply.body.size() + 64, "text/plain",
                                 [partial](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0 && !partial.empty())
                                         sink.write(partial.data(), partial.size());
                                     return false;
                                 });
    };
    // One request per connection, so stopping never waits on an idle keep-alive.
    impl->server.set_keep_alive_max_count(1);
    impl->server.Post(".*", handler);
    impl->server.Get(".*", handler);
    m_port = impl->server.bind_to_any_port("127.0.0.1");
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // Stopping before the accept loop runs would leave it running forever; wait for it (bounded).
    for (int i = 0; i < 5000 && !impl->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FixtureServer::~FixtureServer()
{
    m_impl->server.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

std::string FixtureServer::address() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

void FixtureServer::script(const std::string& path, std::vector<Reply> replies)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->scripts[path] = std::move(replies);
    m_impl->served[path] = 0;
}

std::vector<FixtureServer::Request> FixtureServer::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

std::size_t FixtureServer::requestCount(const std::string& path) const
{
    std::lock_guard lock(m_impl->mutex);
    std::size_t count = 0;
    for (const Request& r : m_impl->requests)
        count += r.path == path;
    return count;
}

void FixtureServer::clearRequests()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->requests.clear();
}
