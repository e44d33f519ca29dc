#include "shell/net/network_thread.hpp"

#include <pthread.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <exception>
#include <thread>

namespace shell::net {
namespace {

struct NetworkThread {
  boost::asio::io_context context{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work =
      boost::asio::make_work_guard(context);
  std::thread thread{[this] {
    pthread_setname_np(pthread_self(), "network");
    for (;;) {
      try {
        context.run();
        return;
      } catch (const std::exception& e) {
        // A handler must not throw; the others' connections go on.
        std::fprintf(stderr, "network: %s\n", e.what());
      }
    }
  }};
};

}  // namespace

boost::asio::any_io_executor network_executor() {
  // Leaked, and its thread detached: connections may still run while the process exits.
  static NetworkThread& network = []() -> NetworkThread& {
    auto* made = new NetworkThread;
    made->thread.detach();
    return *made;
  }();
  return network.context.get_executor();
}

}  // namespace shell::net
