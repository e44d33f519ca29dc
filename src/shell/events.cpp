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

namespace {

constexpr std::string_view kDispatch = "window.__quilloDispatch&&window.__quilloDispatch(";

}  // namespace

std::string dispatch_script(const Json& message) {
  return std::string(kDispatch) + payload_text(message) + ")";
}

std::string payload_text(const Json& payload) {
  // Invalid UTF-8 in a payload becomes U+FFFD rather than an exception on the UI thread.
  return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string event_script(std::string_view name, std::string_view payload_json,
                         std::uint64_t listener_id) {
  std::string script(kDispatch);
  script += R"({"kind":"event","event":)";
  script += payload_text(Json(name));
  script += R"(,"payload":)";
  script += payload_json;
  script += R"(,"id":)";
  script += std::to_string(listener_id);
  script += "})";
  return script;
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
