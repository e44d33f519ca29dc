// Semantic versions as the release feed and the signatures write them, with a strict parser: the
// version text ends up in file names, so nothing outside [0-9A-Za-z.+-] gets through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build-metadata identifiers
};

// The version, or the parser's message.
common::Result<Version> parse_version(std::string_view text);

// major.minor.patch[-pre][+build]
std::string version_text(const Version& v);

// Precedence of Semantic Versioning 2.0.0, then build metadata as the final tie-break: none ranks
// below any; all-digit identifiers rank below others and compare by value, more leading zeros
// ranking higher at equal value; others compare as ASCII; a longer list ranks higher.
int compare_versions(const Version& a, const Version& b);

inline bool versions_equal(const Version& a, const Version& b) {
  return compare_versions(a, b) == 0;
}

// Whether the feed's release is taken against the running version: above it, or with downgrades
// allowed, different from it in any part.
bool release_is_offered(const Version& release, const Version& running, bool allow_downgrades);

// Removes every leading lower-case "v".
std::string_view strip_leading_v(std::string_view text);

}  // namespace update
