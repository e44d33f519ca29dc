#include "shell/events.hpp"

#include "common/base64.hpp"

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
  message["bytes"] = common::base64_encode(bytes);
  return message;
}

}  // namespace shell
