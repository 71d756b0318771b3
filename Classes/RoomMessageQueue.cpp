#include "RoomMessageQueue.h"

RoomMessageQueue& RoomMessageQueue::getInstance()
{
    static RoomMessageQueue queue;
    return queue;
}

void RoomMessageQueue::open()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_bOpen = true;
}

void RoomMessageQueue::close()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_bOpen = false;
    m_messages.clear();
}

bool RoomMessageQueue::push(std::string message)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_bOpen)
        return false;
    m_messages.push_back(std::move(message));
    return true;
}

std::vector<std::string> RoomMessageQueue::takeAll()
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> taken(std::make_move_iterator(m_messages.begin()),
                                   std::make_move_iterator(m_messages.end()));
    m_messages.clear();
    return taken;
}
