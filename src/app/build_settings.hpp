// What sets the program apart from its test build, quillo-test, which the end-to-end suite runs.
// Both link the same objects except the one that defines build_settings(): the program's update
// feed is the release feed a release build names (none by default), and nothing in its environment
// moves a feed or a service; the test build checks the test rig's loopback feed and lets a test
// point the feed and the pages' services at its own loopback servers.
#pragma once

#include <optional>
#include <string>

#include "manifest/manifest.hpp"

namespace app {

// Addresses a test puts in place of the test build's own; read only by the test build.
struct TestOverrides {
  std::optional<std::string> update_feed;  // QUILLO_TEST_UPDATE_FEED
  std::optional<std::string> backend_url;  // QUILLO_TEST_BACKEND_URL
  std::optional<std::string> auth_url;     // QUILLO_TEST_AUTH_URL
  // QUILLO_TEST_UPDATE_STALL_SECONDS: so a test of a stalled server need not wait a minute.
  std::optional<std::string> update_stall_seconds;
};

struct BuildSettings {
  std::optional<manifest::UpdaterSettings> updater;  // none: no feed, no update check
  TestOverrides overrides;                           // always empty in the program
};

// Defined once per executable.
BuildSettings build_settings();

}  // namespace app
