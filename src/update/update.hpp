// The module's set-up beyond the command bodies: the context the road runs in, built once at
// start-up from the manifest.
#pragma once

#include <functional>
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

// Whether `address` is a plain-HTTP address on 127.0.0.1: the only feed a test may name in
// QUILLO_TEST_UPDATE_FEED, and only in a build whose own feed is the loopback test feed.
bool is_loopback_test_feed(std::string_view address);

// The context of this process from the manifest's updater settings and version; the error is the
// reason the settings cannot be read.
common::Result<ContextPtr> make_context(const manifest::UpdaterSettings& settings,
                                        std::string_view version_text, WindowHooks hooks);

}  // namespace update
