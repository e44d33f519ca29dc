// Named events between native code and the pages: the name rule and the message a page receives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/api.hpp"

namespace shell {

// Event names: ASCII letters, digits and "-", "/", ":", "_"; never empty.
bool valid_event_name(std::string_view name);

// The script that hands one native message to the page's dispatch function.
std::string dispatch_script(const Json& message);

// A payload as the JSON text an event carries; invalid UTF-8 becomes U+FFFD. Made once per event
// and forwarded as text, so no page's delivery copies the parsed tree.
std::string payload_text(const Json& payload);

// The script that hands one event, {kind:"event", event, payload, id}, to a page.
std::string event_script(std::string_view name, std::string_view payload_json,
                         std::uint64_t listener_id);

// {kind:"channel", id, index, bytes: base64}
Json channel_message(std::uint64_t channel_id, std::uint64_t index, const Bytes& bytes);

}  // namespace shell
