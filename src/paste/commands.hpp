// Bodies of the paste and clipboard commands.
#pragma once

#include <string>

#include "shell/api.hpp"

namespace paste {

shell::Answer paste_text(std::string text);
shell::Answer paste_return();
shell::Answer paste_restore();  // async: waits before restoring
shell::Answer clipboard_write(std::string text);

}  // namespace paste
