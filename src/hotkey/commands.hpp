// Bodies of the hot-key commands.
#pragma once

#include <cstdint>
#include <string>

#include "hotkey/hotkey.hpp"
#include "shell/api.hpp"

namespace hotkey {

// The value of HOTKEY_SENT, which the page compares with the last event it handled.
shell::Answer hotkey_sent(Hotkey& hotkey);
shell::Answer hotkey_start(Hotkey& hotkey, const shell::ShellHandlePtr& app);
shell::Answer hotkey_configure(Hotkey& hotkey, std::string shortcut, bool enabled);
shell::Answer hotkey_set_active(Hotkey& hotkey, bool escape, std::uint64_t chips);
shell::Answer hotkey_capture(Hotkey& hotkey);

}  // namespace hotkey
