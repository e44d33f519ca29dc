// Bodies of the edit-watch commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "shell/api.hpp"

namespace edits {

// Bumped by edits_cancel; a running watch that sees it change ends without a result.
std::atomic<std::uint32_t>& EDITS_WATCH_GENERATION();

shell::Answer edits_field();                                      // async
shell::Answer edits_watch(std::uint32_t id, std::string pasted);  // async
// Ends a running watch without a result.
shell::Answer edits_cancel();

}  // namespace edits
