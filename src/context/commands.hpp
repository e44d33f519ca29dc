// Bodies of the frontmost-application, context and permission commands.
#pragma once

#include <cstdint>

#include "context/frontmost.hpp"
#include "shell/api.hpp"

namespace context {

shell::Answer context_frontmost(Frontmost& frontmost);
shell::Answer context_read(std::uint32_t pid, bool chat, std::uint64_t limit);
shell::Answer context_can_paste();
shell::Answer context_close_sign_in_tab();
shell::Answer context_text_before_cursor(std::uint64_t limit);
shell::Answer permissions_status();

}  // namespace context
