#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>

#include "manifest/manifest.hpp"

namespace manifest {
namespace {

std::string decode_base64(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                   reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  if (size < 0) return {};
  out.resize(static_cast<std::size_t>(size));
  // EVP_DecodeBlock keeps the bytes that stand for padding.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) out.pop_back();
  return out;
}

TEST(ManifestValues, Semver) {
  struct Case {
    std::string_view text;
    bool valid;
    std::uint64_t major, minor, patch;
    std::string_view pre, build;
  };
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
  EXPECT_EQ(m.assets, &embedded_assets());
  EXPECT_TRUE(
      std::regex_match(m.identifier, std::regex(R"(ai\.nestwick\.quillo\.[a-z][a-z0-9-]*)")))
      << m.identifier;
  ASSERT_EQ(m.updater.endpoints.size(), 1u);
  EXPECT_TRUE(http_url_allowed(m.updater.endpoints.front())) << m.updater.endpoints.front();
}

// A mangled key paste would otherwise only show when an update is checked.
TEST(ManifestValues, UpdaterKeyIsAMinisignPublicKeyFile) {
  const Manifest m = build_manifest(embedded_assets());
  const std::string file = decode_base64(m.updater.pubkey);
  std::smatch lines;
  ASSERT_TRUE(std::regex_match(
      file, lines, std::regex("untrusted comment: [^\n]*([0-9A-F]{16})\n([A-Za-z0-9+/=]+)\n?")))
      << file;
  const std::string key = decode_base64(lines[2].str());
  ASSERT_EQ(key.size(), 42u);  // "Ed", 8-byte key id, 32-byte Ed25519 key
  EXPECT_EQ(key.substr(0, 2), "Ed");
  // The comment writes the key id as hex, most significant byte first; the key stores it reversed.
  std::string id_hex;
  for (int i = 9; i >= 2; --i) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(key[i]));
    id_hex += byte;
  }
  EXPECT_EQ(id_hex, lines[1].str());
}

}  // namespace
}  // namespace manifest
