/*
 * Turns the compiled-in constants into the Manifest value that the program starts with.
 * build_manifest copies the texts, has parse_semver split the version into its parts, and ends the
 * process if that fails, so a returned manifest has a parsed version. The asset store is kept by
 * address and must outlive the manifest.
 */
#include "manifest/manifest.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#ifndef QUILLO_DEV_SERVER
#define QUILLO_DEV_SERVER 0
#endif

namespace manifest {
namespace {

// Checks the three pieces in turn: 7 characters of "quillo-", the shell's name, then the tail. The
// tail is a literal of its own, so a new major version in kVersionText has to be carried over here
// and into kCrashReleaseName.
static_assert(kCrashReleaseName.starts_with("quillo-") &&
              kCrashReleaseName.substr(7, kShellName.size()) == kShellName &&
              kCrashReleaseName.substr(7 + kShellName.size()) == "@82");

// The empty test is needed because all_of holds for an empty range.
bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> numeric_part(std::string_view text) {
  // "0" passes and "01" does not. Nineteen digits reach at most 9999999999999999999, which fits in
  // 64 bits, so the sum below cannot overflow.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0') || text.size() > 19) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones of a pre-release carry no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    // The last part has no dot after it, and min turns npos into the end of the text. For "rc."
    // the second part starts at the end, is empty and is refused.
    const std::size_t end = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part[0] == '0') {
      return false;
    }
    if (end == text.size()) return true;
    start = end + 1;
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The build part is cut off first because it may hold a '-' itself: "1.2.3+a-b" has build "a-b"
  // and no pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(text.substr(dash + 1));
    if (!valid_identifiers(version.pre, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const std::size_t first = text.find('.');
  // Without a first dot, first + 1 would wrap to 0, so npos is passed on instead. A third dot
  // stays in the patch text, where numeric_part refuses it.
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto major = numeric_part(text.substr(0, first));
  const auto minor = numeric_part(text.substr(first + 1, second - first - 1));
  const auto patch = numeric_part(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

Manifest build_manifest(const AssetStore& assets) {
  Manifest m;
  m.product_name = kProductName;
  m.version_text = kVersionText;
  const auto version = parse_semver(kVersionText);
  if (!version) {
    // Only a broken edit of the constants above gets here; start-up cannot go on without it.
    std::fprintf(stderr, "quillo: the version text \"%s\" is not a semantic version\n",
                 std::string(kVersionText).c_str());
    std::exit(101);
  }
  m.version = *version;
  m.identifier = kIdentifier;
  m.internal_name = kInternalName;
  m.package = {std::string(kProductName), std::string(kVersionText), "", "", "nestwick"};

  // Fields not set here keep the defaults of WindowConfig.
  WindowConfig& w = m.main_window;
  w.label = "main";
  w.url = "index.html";
  w.title = kProductName;
  w.width = 1060;
  w.height = 720;
  w.min_width = 860;
  w.min_height = 480;
  w.theme = Theme::light;
  w.title_bar_style = TitleBarStyle::overlay;
  w.hidden_title = true;
  w.background_throttling_disabled = true;

  m.deep_link_schemes = {std::string(kDeepLinkScheme)};
  m.dev_url = kDevUrl;
  m.dev_server = QUILLO_DEV_SERVER != 0;
  m.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png"};
  m.crash_release_name = kCrashReleaseName;
  m.assets = &assets;
  return m;
}

}  // namespace manifest
