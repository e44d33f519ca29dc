#include "shell/events.hpp"

namespace shell {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string dispatch_script(const Json& message) {
  // Invalid UTF-8 in a payload becomes U+FFFD rather than an exception on the UI thread.
  std::string json = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  return "window.__quilloDispatch&&window.__quilloDispatch(" + json + ")";
}

Json event_message(std::string_view name, const Json& payload, std::uint64_t listener_id) {
  Json message;
  message["kind"] = "event";
  message["event"] = name;
  message["payload"] = payload;
  message["id"] = listener_id;
  return message;
}

Json channel_message(std::uint64_t channel_id, std::uint64_t index, const Bytes& bytes) {
  Json message;
  message["kind"] = "channel";
  message["id"] = channel_id;
  message["index"] = index;
  message["bytes"] = base64_encode(bytes);
  return message;
}

std::string base64_encode(const Bytes& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = bytes[i] << 16;
    if (rest == 2) n |= bytes[i + 1] << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace shell
