// The module's set-up beyond the three command bodies: the context the road runs in, and the
// shell's window hooks that the install step calls.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "manifest/manifest.hpp"
#include "update/job.hpp"

namespace update {

// The shell's clean-up before exit and the showing of the main window; start-up wires them. Until
// then both do nothing.
void set_window_hooks(std::function<void()> before_exit, std::function<void()> show_main_window);

// Whether `address` is a plain-HTTP address on 127.0.0.1: the only feed a test may name in
// QUILLO_TEST_UPDATE_FEED, and only in a build whose own feed is the loopback test feed.
bool is_loopback_test_feed(std::string_view address);

// The context of this process: built on first use from the build's updater settings, unless one
// was set before.
ContextPtr current_context();
void set_context(ContextPtr context);

// A context for this process from the manifest's updater settings; the error is the reason the
// settings cannot be read.
std::variant<ContextPtr, std::string> make_context(const manifest::UpdaterSettings& settings,
                                                   bool insecure_transport);

}  // namespace update
