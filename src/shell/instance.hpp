// Single instance and deep links. A second launch of the same user hands its working directory and
// arguments to the first process over a Unix socket in the user's private runtime folder, then
// ends. URL arguments of a registered scheme become the event "deep-link://new-url".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace shell {

struct Handover {
  std::string working_directory;
  std::vector<std::string> args;
};

// The largest handover message: a launch's arguments are a few links or paths; 1 MiB is far past
// that, and bounds what a client can make the first process hold.
inline constexpr std::size_t kMaxHandoverBytes = std::size_t{1} << 20;

// Length-prefixed message: count, then each text (cwd first) as a 32-bit length and its bytes.
std::string encode_handover(const Handover& handover);
std::optional<Handover> decode_handover(std::string_view message);

// The URL text of `arg` when it parses as a URL of one of `schemes` (compared in lower case).
std::optional<std::string> deep_link_url(std::string_view arg,
                                         const std::vector<std::string>& schemes);
// The normalised text of every URL of a JSON array of URL strings; nothing if any entry is not one.
std::optional<std::vector<std::string>> parse_url_list(const std::string& json_text);

// Raises "deep-link://new-url" with a one-element list for every deep-link argument (UI thread).
void handle_deep_link_args(const std::vector<std::string>& args);
// The last link raised, if any.
std::optional<std::string> current_deep_link();

// Registers this executable as the handler of the deep-link schemes: a .desktop file in the user's
// applications folder and the default handler for x-scheme-handler/<scheme>, set only when the
// file changed. The work runs in the background; the error is one known before it starts, and a
// later failure goes to standard error.
common::Outcome register_url_schemes();

}  // namespace shell
