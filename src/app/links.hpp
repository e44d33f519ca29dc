// Opening web and mail links with the desktop's handler, and saving a recording to show it in the
// file manager. The rules are pure; the desktop is reached through LinkPlatform.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "shell/api.hpp"

namespace app {

// "mailto:", "https://" or "http://" at the start, case-sensitive, and no control character.
bool link_allowed(std::string_view url);
// Hex digits and "-" only, not empty.
bool recording_id_allowed(std::string_view id);

// Command lines, one argument per element (never through a shell).
std::vector<std::string> link_opener_command(std::string_view url);  // xdg-open <url>
std::vector<std::string> folder_opener_command(const std::filesystem::path& folder);
// The Windows build's command lines, kept for parity.
std::vector<std::string> windows_link_opener_command(std::string_view url);
std::vector<std::string> windows_reveal_command(std::string_view path);

class LinkPlatform {
 public:
  virtual ~LinkPlatform() = default;
  // Starts a program and does not wait for it; fails when it cannot start.
  virtual common::Outcome spawn(const std::vector<std::string>& argv) = 0;
  // Asks the file manager to show `file` selected; fails when it cannot be asked.
  virtual common::Outcome reveal(const std::filesystem::path& file) = 0;
  // The per-user private folder recordings are written to, or the reason there is none.
  virtual common::Result<std::filesystem::path> recordings_folder() = 0;
};

shell::Answer open_url(LinkPlatform& platform, std::string url);
// `raw_body` is null when the call carried JSON arguments; `id` is the request header, if any.
shell::Answer reveal_recording(LinkPlatform& platform, const shell::Bytes* raw_body,
                               const std::string* id);

// A private folder (created 0700) that only the current user owns, never through a link.
common::Result<std::filesystem::path> private_folder(const std::filesystem::path& path);

// The desktop's platform: the desktop's opener, the file manager over D-Bus, a private folder.
std::unique_ptr<LinkPlatform> make_desktop_link_platform();

}  // namespace app
