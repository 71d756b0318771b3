#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

// Room messages on their way from the host's thread to the engine thread, in
// arrival order. It has a lock of its own, held only while a message goes in
// or the waiting ones come out. While no main screen exists the queue is
// closed and drops what arrives.
class RoomMessageQueue
{
public:
    static RoomMessageQueue& getInstance();

    void open();
    // Drops the waiting messages; later ones are dropped until the next open.
    void close();
    // False (dropped) while closed.
    bool push(std::string message);
    // Every waiting message, oldest first; the queue is then empty.
    std::vector<std::string> takeAll();

private:
    RoomMessageQueue() = default;

    std::mutex m_lock;
    bool m_bOpen = false;
    std::deque<std::string> m_messages;
};
