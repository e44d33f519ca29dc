// Bodies of the paste and clipboard commands; each runs on the paste lane (paste/paste.hpp).
#pragma once

#include <chrono>
#include <string>

#include "paste/paste.hpp"
#include "shell/api.hpp"
#include "shell/command.hpp"

namespace paste {

// Answers when the clipboard held the text and when the chord went out, as fractional
// milliseconds after `called` ("clipboardSet", "chordSent"), each left out when that step was not
// done: the page places its paste between its own stamps with them.
shell::Answer paste_text(Paste& paste, std::chrono::steady_clock::time_point called,
                         std::string text);
shell::Answer paste_return(Paste& paste);
// Takes the pending record behind every paste called before it; the restore itself comes
// `restore_delay` later, again on the lane, and only then is `reply` answered.
void paste_restore(Paste& paste, shell::Reply reply);
shell::Answer clipboard_write(Paste& paste, std::string text);

}  // namespace paste
