// The updater's settings (the manifest's `updater` section) and the package-kind marker.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

#include "manifest/manifest.hpp"

namespace update {

enum class InstallMode { basic_ui, quiet, passive };

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // validated URL texts, as configured
  std::string pubkey;                  // base64 of a minisign public-key file
  std::vector<std::string> installer_args;
  InstallMode install_mode = InstallMode::passive;
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;
};

// Reads the `updater` section. Keys are camelCase, multi-word keys also in kebab-case; unknown keys
// are ignored. The error is the reason the section cannot be read.
common::Result<UpdaterSettings> read_updater_settings(const nlohmann::json& section);

// The section as the manifest describes it.
nlohmann::json updater_section(const manifest::UpdaterSettings& settings);

// The package kind named by a marker text: "deb", "rpm", "appimage", "msi", "nsis", or "unknown".
std::string package_kind_from_marker(std::string_view marker);

// The marker in this executable's read-only data, read from memory at every call so that the
// release packaging can rewrite it in the finished file.
std::string read_package_kind_marker();

// The 24-character prefix the packaging and the program agree on.
inline constexpr std::string_view kPackageKindMarkerPrefix = "QUILLO_PACKAGE_KIND_IS::";

}  // namespace update
