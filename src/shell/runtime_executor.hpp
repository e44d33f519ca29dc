// The shared runtime as an Asio executor, for components built on asynchronous I/O.
#pragma once

#include <boost/asio/any_io_executor.hpp>

namespace shell {

boost::asio::any_io_executor runtime_executor();

}  // namespace shell
