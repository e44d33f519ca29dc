// The program's fixed configuration, compiled in: identity, the main window, component settings and
// the access table for the shell's built-in commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/assets.hpp"

namespace manifest {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
};

struct WindowConfig {
  std::string label, url, title;
  double width = 0, height = 0, min_width = 0, min_height = 0;
  bool background_throttling_disabled = true;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the two-line minisign public-key file
};

struct Manifest {
  std::string product_name;  // "Quillo"
  std::string version_text;  // "82.0.0"
  SemVer version;
  std::string identifier;  // reverse-domain, four labels
  std::string internal_name;
  WindowConfig main_window;
  std::vector<std::string> deep_link_schemes;
  UpdaterSettings updater;
  std::string dev_url;  // development builds only
  const AssetStore* assets = nullptr;
};

// Builds the manifest value; called once at start-up on its own thread.
Manifest build_manifest(const AssetStore& assets);

// Whether a page in window `label` may call the shell's built-in command `command`
// ("plugin:<group>|<name>"); `local_content` is false for pages not served from the embedded assets.
bool access_allowed(std::string_view command, std::string_view label, bool local_content);

// The HTTP component's scope: any host over http or https, with or without a port.
bool http_url_allowed(std::string_view url);

}  // namespace manifest
