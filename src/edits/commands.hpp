// Bodies of the edit-watch commands.
#pragma once

#include <cstdint>
#include <string>

#include "edits/watch.hpp"
#include "shell/api.hpp"

namespace edits {

shell::Answer edits_field(Edits& edits);
// Waits while the watch runs: the program runs it on the blocking pool.
shell::Answer edits_watch(Edits& edits, std::uint32_t id, std::string pasted);
// Ends a running watch without a result.
shell::Answer edits_cancel(Edits& edits);

}  // namespace edits
