#include "paste/commands.hpp"

#include <memory>
#include <utility>

namespace paste {

shell::Answer paste_text(Paste& paste, std::chrono::steady_clock::time_point called,
                         std::string text) {
  const PasteChord chord =
      paste.focus ? paste_chord_for(paste.focus->focused_window_class()) : PasteChord::control_v;
  const PasteSteps steps =
      paste_via_clipboard(paste.clipboard, paste.keys, paste.saved, text, chord, paste.primary);
  auto after_call = [called](std::chrono::steady_clock::time_point at) {
    return std::chrono::duration<double, std::milli>(at - called).count();
  };
  shell::OrderedJson answer = shell::OrderedJson::object();
  if (steps.clipboard_set) answer["clipboardSet"] = after_call(*steps.clipboard_set);
  if (steps.chord_sent) answer["chordSent"] = after_call(*steps.chord_sent);
  return shell::Answer::value(std::move(answer));
}

shell::Answer paste_return(Paste& paste) {
  paste.keys.send(build_key_chord_inputs(RETURN_CHORD));
  return shell::Answer::value();
}

void paste_restore(Paste& paste, shell::Reply reply) {
  auto record = paste.saved.take();
  if (!record) {
    reply.answer(shell::Answer::value());
    return;
  }
  // The wait holds up no paste or write called during it: they run before the restore, which then
  // finds another text and leaves it.
  auto owned =
      std::make_shared<std::pair<SavedPaste, shell::Reply>>(std::move(*record), std::move(reply));
  paste.lane.post_after(paste.restore_delay, [&paste, owned] {
    try {
      restore_if_unchanged(paste.clipboard, owned->first);
    } catch (...) {
      // A failed restore leaves the clipboard as it is; the answer is null all the same.
    }
    owned->second.answer(shell::Answer::value());
  });
}

shell::Answer clipboard_write(Paste& paste, std::string text) {
  // Not recorded for a restore: nothing ever undoes this write.
  paste.clipboard.set_text(text);
  return shell::Answer::value();
}

}  // namespace paste
