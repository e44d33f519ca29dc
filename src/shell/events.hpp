// Named events between native code and the pages: the name rule and the message a page receives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/api.hpp"

namespace shell {

// Event names: ASCII letters, digits and "-", "/", ":", "_"; never empty.
bool valid_event_name(std::string_view name);

// A payload as the JSON text an event carries; invalid UTF-8 becomes U+FFFD. Made once per event
// and forwarded as text, so no page's delivery copies the parsed tree.
std::string payload_text(const Json& payload);

// The JSON text of one event as a page receives it: {kind:"event", event, payload, id}.
std::string event_message(std::string_view name, std::string_view payload_json,
                          std::uint64_t listener_id);

}  // namespace shell
