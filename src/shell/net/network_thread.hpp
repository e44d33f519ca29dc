// The network's own thread: one io_context that every WebSocket connection and HTTP transfer runs
// on, apart from the pools that run command bodies.
#pragma once

#include <boost/asio/any_io_executor.hpp>

namespace shell::net {

// Started on first use; it runs for the life of the process.
boost::asio::any_io_executor network_executor();

}  // namespace shell::net
