#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string>

namespace anvilserver {

// A request that asks to leave HTTP for another protocol (a WebSocket's upgrade), handed over with its
// connection: the receiver owns the socket from then on, on the event loop that read the request.
struct UpgradeRequest
{
    boost::asio::ip::tcp::socket socket;
    boost::beast::http::request<boost::beast::http::string_body> message;
    std::string peer; // the client's address
};

} // namespace anvilserver
