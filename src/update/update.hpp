// The module's set-up beyond the command bodies: the context the road runs in, built once at
// start-up from the manifest.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "manifest/manifest.hpp"
#include "update/job.hpp"

namespace update {

// What the install step asks of the windows.
struct WindowHooks {
  std::function<void()> before_exit;       // the shell's clean-up before the installer takes over
  std::function<void()> show_main_window;  // when a step fails after the clean-up hid it
};

// Whether `address` is a plain-HTTP address on 127.0.0.1: the only feed a test may put in place of
// the test build's own loopback feed.
bool is_loopback_test_feed(std::string_view address);

// The context of this process from the manifest's updater settings (none: no feed, so no check
// ever runs) and version; the error is the reason the settings cannot be read. `test`, which
// only the test build passes, may replace a plain-HTTP loopback feed and shorten the stall limit.
struct TestSettings {
  std::optional<std::string> feed;           // replaces a plain-HTTP loopback feed
  std::optional<std::string> stall_seconds;  // 1 to 3600: the transfers' stall limit
};
common::Result<ContextPtr> make_context(const std::optional<manifest::UpdaterSettings>& settings,
                                        std::string_view version_text, WindowHooks hooks,
                                        const TestSettings& test = {});

}  // namespace update
