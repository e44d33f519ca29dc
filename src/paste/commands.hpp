// Bodies of the paste and clipboard commands. The program runs paste_text, paste_return and
// clipboard_write as paste jobs (paste/paste_worker.hpp); paste_restore takes its own steps there.
#pragma once

#include <string>

#include "shell/api.hpp"

namespace paste {

shell::Answer paste_text(std::string text);
shell::Answer paste_return();
shell::Answer paste_restore();  // async: waits before restoring
shell::Answer clipboard_write(std::string text);

}  // namespace paste
