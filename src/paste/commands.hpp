// Bodies of the paste and clipboard commands; each runs on the paste lane (paste/paste.hpp).
#pragma once

#include <string>

#include "paste/paste.hpp"
#include "shell/api.hpp"
#include "shell/command.hpp"

namespace paste {

shell::Answer paste_text(Paste& paste, std::string text);
shell::Answer paste_return(Paste& paste);
// Takes the pending record behind every paste called before it; the restore itself comes
// `restore_delay` later, again on the lane, and only then is `reply` answered.
void paste_restore(Paste& paste, shell::Reply reply);
shell::Answer clipboard_write(Paste& paste, std::string text);

}  // namespace paste
