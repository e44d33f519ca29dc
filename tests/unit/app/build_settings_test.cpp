// The two executables' build settings: the test build's loopback feed, its key and the addresses a
// test may put in their place; the program reads none of those from its environment.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <regex>

#include "app/build_settings.hpp"

namespace {

// Every override a test sets; the program must not see any of them.
void set_test_environment() {
  ::setenv("QUILLO_TEST_UPDATE_FEED", "http://127.0.0.1:40123/quillo-desktop/linux/latest.json", 1);
  ::setenv("QUILLO_TEST_BACKEND_URL", "http://127.0.0.1:40124", 1);
  ::setenv("QUILLO_TEST_AUTH_URL", "http://127.0.0.1:40125", 1);
}

#if QUILLO_TEST_BUILD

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

TEST(TestBuildSettings, LoopbackFeedAndTheTestsAddresses) {
  set_test_environment();
  const app::BuildSettings settings = app::build_settings();
  ASSERT_TRUE(settings.updater.has_value());
  ASSERT_EQ(settings.updater->endpoints.size(), 1u);
  EXPECT_TRUE(settings.updater->endpoints[0].starts_with("http://127.0.0.1:"));
  EXPECT_TRUE(settings.updater->dangerous_insecure_transport_protocol);
  EXPECT_EQ(settings.overrides.update_feed,
            "http://127.0.0.1:40123/quillo-desktop/linux/latest.json");
  EXPECT_EQ(settings.overrides.backend_url, "http://127.0.0.1:40124");
  EXPECT_EQ(settings.overrides.auth_url, "http://127.0.0.1:40125");
}

// A mangled key paste would otherwise only show when an update is checked.
TEST(TestBuildSettings, UpdaterKeyIsAMinisignPublicKeyFile) {
  const app::BuildSettings settings = app::build_settings();
  ASSERT_TRUE(settings.updater.has_value());
  const std::string file = decode_base64(settings.updater->pubkey);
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

#else

TEST(ProgramBuildSettings, TheReleaseFeedOrNoneAndNoOverrides) {
  set_test_environment();
  const app::BuildSettings settings = app::build_settings();
  constexpr std::string_view kEndpoint = QUILLO_UPDATE_ENDPOINT;
  if (kEndpoint.empty()) {
    EXPECT_FALSE(settings.updater.has_value());
  } else {
    ASSERT_TRUE(settings.updater.has_value());
    EXPECT_EQ(settings.updater->endpoints, std::vector<std::string>{std::string(kEndpoint)});
    EXPECT_FALSE(settings.updater->dangerous_insecure_transport_protocol);
  }
  EXPECT_FALSE(settings.overrides.update_feed.has_value());
  EXPECT_FALSE(settings.overrides.backend_url.has_value());
  EXPECT_FALSE(settings.overrides.auth_url.has_value());
}

#endif

}  // namespace
