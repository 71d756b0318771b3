#pragma once

#include <rapidjson/document.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace anvilserver::test {

// A small client of the room endpoint, as a host is one: it connects with a session cookie, sends text
// frames and collects every event the server sends, on a thread of its own.
class RoomClient
{
public:
    struct Options
    {
        Options(std::string cookie = {}, std::string origin = {}, std::string path = "/rooms")
            : cookie(std::move(cookie)), origin(std::move(origin)), path(std::move(path))
        {
        }
        std::string cookie;
        std::string origin; // none when empty
        std::string path;
    };

    // Connects and upgrades; throws std::runtime_error when the server does not upgrade.
    RoomClient(int port, Options options);
    ~RoomClient();
    RoomClient(const RoomClient&) = delete;
    RoomClient& operator=(const RoomClient&) = delete;

    // The HTTP status and body an upgrade gets when it is refused (0 when it was upgraded).
    static std::pair<int, std::string> refusal(int port, const Options& options);

    void send(const std::string& frame);
    void sendBinary(const std::string& bytes);
    // Ends the TCP connection without a closing handshake, as a lost network does.
    void drop();
    // A clean close from this side.
    void close();

    // The next event whose "ev" is `ev` (the ones before it are kept for later calls); throws on time-out.
    rapidjson::Document await(const std::string& ev,
                              std::chrono::milliseconds within = std::chrono::seconds(10));
    // Every event received so far whose "ev" is `ev`, taken out.
    std::vector<rapidjson::Document> take(const std::string& ev);
    // The close code the server ended the connection with; throws when it is still open after `within`.
    int closeCode(std::chrono::milliseconds within = std::chrono::seconds(10));
    bool isOpen();

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

// A room message as the game writes it (only what the server looks at: its sender).
std::string roomMessage(const std::string& mpid, int type, const std::string& extra = "");
// A send frame carrying `message`.
std::string sendFrame(const std::string& message);

} // namespace anvilserver::test
