#pragma once
// The network side of the backend: HTTP and WebSocket on one Asio loop (Boost.Beast), recognition
// on a small pool of workers.
#include <cstddef>
#include <functional>
#include <string>

#include "core/backend.hpp"

namespace backend {

// Connections one peer address may hold at once; past it, its longest-idle one is shed or the
// newcomer refused.
constexpr std::size_t kMaxConnectionsPerPeer = 512;
// Answers waiting for one WebSocket client, past the one being written: a client that does not
// read is cut off here rather than filling memory (the program's own client reads up to as much).
constexpr std::size_t kMaxQueuedBytes = 8u << 20;
// Requests that block (speech synthesis runs a child process) run on a pool of their own, never on
// the recognisers' workers; at most this many run or wait, and the rest are answered 503 at once.
constexpr std::size_t kBlockingThreads = 2;
constexpr std::size_t kMaxBlockingRequests = 16;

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
