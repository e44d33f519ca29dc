/*
 * Checks event names and builds the JSON message that carries an event to one listener.
 */
#include "shell/events.hpp"

namespace shell {

// Accepts only ASCII letters, digits and - / : _, and refuses an empty name.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string payload_text(const Json& payload) {
  // Invalid UTF-8 in a payload becomes U+FFFD rather than an exception on the UI thread.
  return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string event_message(std::string_view name, std::string_view payload_json,
                          std::uint64_t listener_id) {
  std::string message = R"({"kind":"event","event":)";
  // Going through Json adds the quotes and any escaping the name needs.
  message += payload_text(Json(name));
  message += R"(,"payload":)";
  // Inserted verbatim, so it must already be complete JSON, such as payload_text returns; plain
  // text would break the message.
  message += payload_json;
  message += R"(,"id":)";
  message += std::to_string(listener_id);
  message += "}";
  return message;
}

}  // namespace shell
