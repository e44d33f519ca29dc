/*
 * Checks the version parser against a table of accepted and refused texts, then checks the
 * manifest built from the embedded assets. The two tests share no state.
 */
#include <gtest/gtest.h>

#include <regex>

#include "manifest/manifest.hpp"

namespace manifest {
namespace {

TEST(ManifestValues, Semver) {
  struct Case {
    std::string_view text;
    bool valid;
    std::uint64_t major, minor, patch;
    std::string_view pre, build;
  };
  // Refused rows leave out the remaining fields, as they are not compared. A numeric pre-release
  // part may not start with zero ("1.2.3-01"), while "0a" and build metadata "001" are accepted.
  const Case cases[] = {
      {"82.0.0", true, 82, 0, 0, "", ""},
      {"1.2.3-rc.1+build.5", true, 1, 2, 3, "rc.1", "build.5"},
      {"0.0.0-0a.x-y+001", true, 0, 0, 0, "0a.x-y", "001"},
      {"82.0", false},
      {"82.0.0.0", false},
      {"01.0.0", false},
      {"1..3", false},
      {"1.2.3-", false},
      {"1.2.3-01", false},
      {"1.2.3-a..b", false},
      {"1.2.3+", false},
      {"1.2.3+a_b", false},
      {"v1.2.3", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_semver(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    // A refused text has no value to dereference below.
    if (!parsed) continue;
    EXPECT_EQ(parsed->major, c.major) << c.text;
    EXPECT_EQ(parsed->minor, c.minor) << c.text;
    EXPECT_EQ(parsed->patch, c.patch) << c.text;
    EXPECT_EQ(parsed->pre, c.pre) << c.text;
    EXPECT_EQ(parsed->build, c.build) << c.text;
  }
}

TEST(ManifestValues, BuiltManifest) {
  const Manifest m = build_manifest(embedded_assets());
  EXPECT_EQ(m.version.major, 82u);
  EXPECT_EQ(m.version.minor, 0u);
  EXPECT_EQ(m.version.patch, 0u);
  // Compares addresses: the manifest must point at the one embedded store, not at a copy.
  EXPECT_EQ(m.assets, &embedded_assets());
  EXPECT_TRUE(
      std::regex_match(m.identifier, std::regex(R"(ai\.nestwick\.quillo\.[a-z][a-z0-9-]*)")))
      << m.identifier;
  EXPECT_FALSE(m.updater.has_value()) << "the executable's build settings bring the feed";
}

}  // namespace
}  // namespace manifest
