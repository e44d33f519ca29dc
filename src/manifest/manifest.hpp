// The program's fixed configuration, compiled in: identity, the main window, component settings and
// the access table for the shell's built-in commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/assets.hpp"

namespace manifest {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
};

// Semantic Versioning 2.0.0 text: "MAJOR.MINOR.PATCH[-pre][+build]".
std::optional<SemVer> parse_semver(std::string_view text);

enum class Theme { system, light, dark };
// "overlay": the page reaches under the title bar area.
enum class TitleBarStyle { visible, transparent, overlay };

struct WindowConfig {
  std::string label, url, title;
  double width = 0, height = 0, min_width = 0, min_height = 0;
  bool background_throttling_disabled = true;
  Theme theme = Theme::system;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  bool hidden_title = false;
  bool create = true, visible = true, focus = true, focusable = true, resizable = true,
       maximizable = true, minimizable = true, closable = true, decorations = true, shadow = true,
       drag_drop_enabled = true, allow_link_preview = true, general_autofill_enabled = true;
  bool center = false, fullscreen = false, maximized = false, transparent = false,
       always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false,
       content_protected = false, skip_taskbar = false, incognito = false,
       zoom_hotkeys_enabled = false, javascript_disabled = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the two-line minisign public-key file
  // Plain HTTP for the feed: only the test rig's loopback feed speaks it.
  bool dangerous_insecure_transport_protocol = false;
};

struct PackageInfo {
  std::string name;  // "Quillo"
  std::string version;
  std::string authors, description;  // empty
  std::string company;               // "nestwick"
};

inline constexpr std::string_view kProductName = "Quillo";
inline constexpr std::string_view kVersionText = "82.0.0";
inline constexpr std::string_view kIdentifier = "ai.nestwick.quillo.desktop";
inline constexpr std::string_view kInternalName = "quillo";
inline constexpr std::string_view kDeepLinkScheme = "quillo";
inline constexpr std::string_view kDevUrl = "http://127.0.0.1:1420";
// The crash-report release: the product word, the shell's name and the major version.
inline constexpr std::string_view kShellName = "webshell";
inline constexpr std::string_view kCrashReleaseName = "quillo-webshell@82";

struct Manifest {
  std::string product_name;  // "Quillo"
  std::string version_text;  // "82.0.0"
  SemVer version;
  std::string identifier;  // reverse-domain, four labels
  std::string internal_name;
  PackageInfo package;
  WindowConfig main_window;
  std::vector<std::string> deep_link_schemes;
  // Set by start-up from the executable's build settings; none: no feed, no update check.
  std::optional<UpdaterSettings> updater;
  std::string dev_url;      // development builds only
  bool dev_server = false;  // true only in builds configured to load from dev_url
  std::optional<std::string> content_security_policy;  // none is configured
  std::vector<std::string> bundle_icons;               // relative to the source tree
  std::string crash_release_name;
  const AssetStore* assets = nullptr;
};

// Builds the manifest value; called once at start-up on its own thread.
Manifest build_manifest(const AssetStore& assets);

// Whether a page in window `label` may call the shell's built-in command `command`
// ("plugin:<group>|<name>"); `local_content` is false for pages not served from the embedded
// assets.
bool access_allowed(std::string_view command, std::string_view label, bool local_content);

// The HTTP component's scope: any host over http or https, with or without a port.
bool http_url_allowed(std::string_view url);

}  // namespace manifest
