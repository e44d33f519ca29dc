// The frames of a page link: a socket between one page's bridge (webprocess/) and the network
// thread, so that WebSocket messages cross without waking the UI thread. Header-only, as the
// bridge in the web process uses it too.
//
// A frame: a little-endian u32 with the length of what follows, a type byte, then the body.
// - channel message (to the page): u64 channel id, u64 index, the message's bytes;
// - WebSocket send (from the page): u64 connection id, u8 kind, u16 close code, the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace shell::page_link {

enum class FrameType : std::uint8_t { channel_message = 1, websocket_send = 2 };

// What a page may send on a connection.
enum class SendKind : std::uint8_t { text = 0, binary = 1, ping = 2, close = 3 };

// A WebSocket message up to its 64 MiB limit fits, with room to spare.
inline constexpr std::size_t kMaxFrameBody = 256u << 20;

struct Frame {
  FrameType type;
  std::span<const std::uint8_t> body;
};

struct ChannelMessage {
  std::uint64_t channel;
  std::uint64_t index;
  std::span<const std::uint8_t> bytes;
};

struct WebSocketSend {
  std::uint64_t connection;
  std::uint8_t kind;  // a SendKind; others are dropped
  std::uint16_t close_code;
  std::span<const std::uint8_t> payload;
};

namespace detail {

inline void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline std::uint64_t get(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[at + i]) << (8 * i);
  return value;
}

inline std::vector<std::uint8_t> frame(FrameType type, std::size_t head,
                                       std::span<const std::uint8_t> tail) {
  std::vector<std::uint8_t> out;
  out.reserve(5 + head + tail.size());
  put(out, 1 + head + tail.size(), 4);
  out.push_back(static_cast<std::uint8_t>(type));
  return out;
}

}  // namespace detail

inline std::vector<std::uint8_t> encode(const ChannelMessage& m) {
  auto out = detail::frame(FrameType::channel_message, 16, m.bytes);
  detail::put(out, m.channel, 8);
  detail::put(out, m.index, 8);
  out.insert(out.end(), m.bytes.begin(), m.bytes.end());
  return out;
}

inline std::vector<std::uint8_t> encode(const WebSocketSend& m) {
  auto out = detail::frame(FrameType::websocket_send, 11, m.payload);
  detail::put(out, m.connection, 8);
  out.push_back(m.kind);
  detail::put(out, m.close_code, 2);
  out.insert(out.end(), m.payload.begin(), m.payload.end());
  return out;
}

inline std::optional<ChannelMessage> read_channel_message(std::span<const std::uint8_t> body) {
  if (body.size() < 16) return std::nullopt;
  return ChannelMessage{detail::get(body, 0, 8), detail::get(body, 8, 8), body.subspan(16)};
}

inline std::optional<WebSocketSend> read_websocket_send(std::span<const std::uint8_t> body) {
  if (body.size() < 11) return std::nullopt;
  return WebSocketSend{detail::get(body, 0, 8), body[8],
                       static_cast<std::uint16_t>(detail::get(body, 9, 2)), body.subspan(11)};
}

// Cuts the bytes read from a link into frames. A frame's body stays valid until the next `add`.
class FrameReader {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    if (start_ > 0 && start_ == buffer_.size()) {
      buffer_.clear();
      start_ = 0;
    } else if (start_ > buffer_.size() / 2) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  }

  // The next whole frame, if one has arrived. A frame too short or too long to be one breaks the
  // link for good: `broken` says so.
  std::optional<Frame> next() {
    if (broken_) return std::nullopt;
    std::span<const std::uint8_t> pending(buffer_.data() + start_, buffer_.size() - start_);
    if (pending.size() < 4) return std::nullopt;
    const std::size_t length = detail::get(pending, 0, 4);
    if (length < 1 || length > kMaxFrameBody + 1) {
      broken_ = true;
      return std::nullopt;
    }
    if (pending.size() < 4 + length) return std::nullopt;
    start_ += 4 + length;
    return Frame{static_cast<FrameType>(pending[4]), pending.subspan(5, length - 1)};
  }

  bool broken() const { return broken_; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  bool broken_ = false;
};

}  // namespace shell::page_link
