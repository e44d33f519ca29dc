// Bodies of the hot-key commands, and the counter of "hotkey" events sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "shell/api.hpp"

namespace hotkey {

// Incremented for each "hotkey" event emitted; never reset.
std::atomic<std::uint64_t>& HOTKEY_SENT();

// The value of HOTKEY_SENT, which the page compares with the last event it handled.
shell::Answer hotkey_sent();
shell::Answer hotkey_start(const shell::ShellHandlePtr& app);
shell::Answer hotkey_configure(std::string shortcut, bool enabled);
shell::Answer hotkey_set_active(bool escape, std::uint64_t chips);
shell::Answer hotkey_capture();

}  // namespace hotkey
