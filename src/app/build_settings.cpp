// Compiled once for each executable: QUILLO_TEST_BUILD says which.
#include "app/build_settings.hpp"

#include <cstdlib>

#if QUILLO_TEST_BUILD
#if !defined(QUILLO_TEST_UPDATE_ENDPOINT) || !defined(QUILLO_TEST_UPDATE_PUBKEY)
#error "the test build's feed and key must come from the build settings"
#endif
#else
#if !defined(QUILLO_UPDATE_ENDPOINT) || !defined(QUILLO_UPDATE_PUBKEY)
#error "QUILLO_UPDATE_ENDPOINT and QUILLO_UPDATE_PUBKEY must come from the build settings"
#endif
#endif

namespace app {

#if QUILLO_TEST_BUILD

namespace {

// An unset variable gives no value, while one set to nothing gives an empty string, so the two
// stay distinct. The text is copied because getenv's pointer may not outlive a later change to the
// environment.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

BuildSettings build_settings() {
  BuildSettings settings;
  // The loopback feed speaks plain HTTP.
  settings.updater =
      manifest::UpdaterSettings{{QUILLO_TEST_UPDATE_ENDPOINT}, QUILLO_TEST_UPDATE_PUBKEY, true};
  settings.overrides.update_feed = environment("QUILLO_TEST_UPDATE_FEED");
  settings.overrides.backend_url = environment("QUILLO_TEST_BACKEND_URL");
  settings.overrides.auth_url = environment("QUILLO_TEST_AUTH_URL");
  settings.overrides.update_stall_seconds = environment("QUILLO_TEST_UPDATE_STALL_SECONDS");
  return settings;
}

#else

BuildSettings build_settings() {
  constexpr std::string_view kEndpoint = QUILLO_UPDATE_ENDPOINT;
  BuildSettings settings;
  // The macro has to be defined but may be an empty string; `updater` then stays unset, which
  // means no update check. The last field is the flag the test build turns on for plain HTTP, and
  // it is off here.
  if (!kEndpoint.empty())
    settings.updater =
        manifest::UpdaterSettings{{std::string(kEndpoint)}, QUILLO_UPDATE_PUBKEY, false};
  return settings;
}

#endif

}  // namespace app
