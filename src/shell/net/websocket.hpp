// The WebSocket component the pages use for the backend session.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace shell::net {

using Bytes = std::vector<std::uint8_t>;

// Kinds of message crossing to and from the page. `dropped` is reported once when the connection
// ends without a close handshake.
enum class WsKind : std::uint8_t {
  text = 0,
  binary = 1,
  ping = 2,
  pong = 3,
  close = 4,
  dropped = 5
};

// Page-bound encoding: one tag byte (WsKind), then the payload. A close carries its code as a
// little-endian 16-bit number before the reason; a drop carries the error text.
Bytes encode_ws_message(WsKind kind, std::span<const std::uint8_t> payload,
                        std::uint16_t close_code = 0);

struct WsOptions {
  std::size_t max_message_size = 64u << 20;
  std::size_t max_frame_size = 16u << 20;  // outgoing messages are fragmented to this size
  std::vector<std::pair<std::string, std::string>> headers;
  // Each step of opening (name lookup, TCP connect, TLS handshake, upgrade) fails after this long.
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // Bytes handed to the sink that the page has not taken yet. While they reach
  // kMaxUndeliveredBytes the connection reads nothing more from the server.
  std::function<std::size_t()> undelivered;
};

// Incoming data waiting for the page is bounded like an HTTP body: a server sending faster than
// the page takes it is held back by TCP instead of filling memory.
inline constexpr std::size_t kMaxUndeliveredBytes = 8u << 20;

// Receives every page-bound message in order, on the network thread.
using WsSink = std::function<void(Bytes)>;

// The connection's id once the handshake is done, or why it failed; called on the network thread.
using WsConnected = std::function<void(common::Result<std::uint64_t>)>;

// Opens ws:// or wss:// (certificates checked against the system trust store) on the network
// thread and starts reading; `done` is answered once the handshake has ended. Never blocks.
void ws_connect(const std::string& url, const WsOptions& options, WsSink sink, WsConnected done);

// Queues one outgoing message; answers an error text, or "" when queued. `close` sends a close
// frame with `close_code` and the payload as reason.
std::string ws_send(std::uint64_t id, WsKind kind, Bytes payload, std::uint16_t close_code = 1000);

// Number of open connections (for tests and diagnostics).
std::size_t ws_open_connections();

}  // namespace shell::net
