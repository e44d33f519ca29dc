// Commands that answer fixed values on this platform.
#include "app/commands.hpp"

namespace app {

// No application icons here: an empty body means "no icon" to the page.
shell::Answer app_icon(std::string) {
  return shell::Answer::raw({});
}

shell::Answer launch_at_login() {
  return shell::Answer::value(false);
}

// The settings switch springs back to off.
shell::Answer set_launch_at_login(bool) {
  return shell::Answer::value(false);
}

// The URL scheme is registered at start-up; there is nothing to claim.
shell::Answer account_claim_scheme() {
  return shell::Answer::value();
}

// No system prompts: the permission status already reports both as granted.
shell::Answer permissions_request_microphone() {
  return shell::Answer::value();
}
shell::Answer permissions_request_accessibility() {
  return shell::Answer::value();
}

}  // namespace app
