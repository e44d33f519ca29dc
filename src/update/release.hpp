// The release check against the update feed: endpoints in order, the release document, the
// version decision and the platform entry of this build.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

#include "update/error.hpp"
#include "update/http.hpp"
#include "update/semver.hpp"
#include "update/settings.hpp"

namespace update {

// The updater's client for one run, built from the settings and the application.
struct UpdateClient {
  UpdaterSettings settings;
  std::vector<std::string> endpoints;
  std::string product_name;
  Version current_version;
  std::string target;                     // "linux" or "windows"
  std::string arch;                       // "x86_64"
  std::string package_kind;               // from the marker; "unknown" when not recognised
  std::vector<std::string> program_args;  // the program's path first
  std::function<void()> before_exit;
  std::filesystem::path executable_path;
  std::filesystem::path executable_folder;
  HttpLimits feed_limits;
  HttpLimits package_limits;
};

// The release taken from the feed, with what the download, the signature check and the install
// step need of the client.
struct AvailableUpdate {
  std::string version;       // canonical, no leading "v"
  std::string download_url;  // normalised
  std::string signature;     // as the feed gave it
  UpdaterSettings settings;
  std::string product_name;
  std::vector<std::string> program_args;
  std::function<void()> before_exit;
  std::filesystem::path executable_path;
  HttpLimits package_limits;
  // Kept, read by nothing.
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string current_version;
  std::string target;
  nlohmann::json raw;
};

struct PlatformEntry {
  std::string url;  // normalised
  std::string signature;
};

struct ReleaseManifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// The document, or the reader's message.
common::Result<ReleaseManifest> read_release_manifest(const nlohmann::json& value);

// Validates an RFC 3339 date-time with offset; the parser's message when it is none.
common::Outcome check_rfc3339(std::string_view text);

struct Placeholders {
  std::string current_version;  // already percent-encoded
  std::string target, arch, bundle_type;
};
std::string percent_encode_version(std::string_view version_text);
std::string expand_placeholders(std::string url, const Placeholders& values);

// "<target>-<arch>-<kind>" (left out for "unknown"), then "<target>-<arch>".
std::vector<std::string> platform_candidates(const std::string& target, const std::string& arch,
                                             const std::string& package_kind);

// The download URL and signature of this build, or FallbackPlatformsNotFound.
Result<PlatformEntry> choose_platform(const ReleaseManifest& release,
                                      const std::vector<std::string>& candidates);

struct NoUpdate {};
using CheckOutcome = std::variant<NoUpdate, AvailableUpdate, UpdateError>;

CheckOutcome updater_check(const UpdateClient& client, HttpTransport& http);

}  // namespace update
