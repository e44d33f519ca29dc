#pragma once
// The network side of the backend: HTTP and WebSocket on one Asio loop (Boost.Beast), recognition
// on a small pool of workers.
#include <functional>
#include <string>

#include "core/backend.hpp"

namespace backend {

struct ServeOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 0;
  bool exitWithStdin = false;  // stop when standard input closes (a test's child process)
};

// Builds the backend with the loop's executors and serves until a signal (or the end of standard
// input) stops it. Prints "listening <port>" once the port is bound; the recogniser loads
// meanwhile. Answers the exit code.
int serve(const ServeOptions& serve, Store& store, RecognizerLoader loadRecognizer,
          BackendOptions options);

}  // namespace backend
