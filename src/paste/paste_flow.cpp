#include "paste/paste_flow.hpp"

#include <utility>

namespace paste {

void SavedClipboardSlot::put(SavedPaste paste) {
  // The replaced record is freed outside the lock: it may hold a large image.
  (void)paste_.exchange(std::move(paste));
}

std::optional<SavedPaste> SavedClipboardSlot::take() {
  return paste_.exchange(std::nullopt);
}

std::vector<KeyInput> build_key_chord_inputs(std::span<const std::uint32_t> keys) {
  std::vector<KeyInput> inputs;
  inputs.reserve(keys.size() * 2);
  for (auto key : keys) inputs.push_back({key, true});
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) inputs.push_back({*it, false});
  return inputs;
}

SavedClipboard save_clipboard(Clipboard& clipboard) {
  if (auto files = clipboard.read_file_list(); files && !files->empty()) {
    return SavedFiles{std::move(*files)};
  }
  if (auto text = clipboard.read_text()) return SavedText{std::move(*text)};
  if (auto image = clipboard.read_image()) return SavedImage{std::move(*image)};
  return SavedEmpty{};
}

bool write_back(Clipboard& clipboard, const SavedClipboard& saved) {
  struct Writer {
    Clipboard& clipboard;
    bool operator()(const SavedText& s) const { return clipboard.set_text(s.text); }
    bool operator()(const SavedImage& s) const { return clipboard.set_image(s.image); }
    bool operator()(const SavedFiles& s) const { return clipboard.set_file_list(s.paths); }
    bool operator()(const SavedEmpty&) const { return clipboard.clear(); }
  };
  return std::visit(Writer{clipboard}, saved);
}

PasteSteps paste_via_clipboard(Clipboard& clipboard, KeySender& keys, SavedClipboardSlot& slot,
                               std::string_view text, PasteChord chord, Clipboard* primary) {
  using Clock = std::chrono::steady_clock;
  PasteSteps steps;
  SavedClipboard saved;
  std::string pasted(text);
  bool placed = false;
  clipboard.in_one_sitting([&] {
    saved = save_clipboard(clipboard);
    placed = clipboard.set_text(pasted);
  });
  // When the text cannot be placed nothing is typed and an earlier record stays as it was.
  if (!placed) return steps;
  // PRIMARY is what the user last selected; nothing restores it, as a new selection would not.
  if (chord == PasteChord::shift_insert_primary && !(primary && primary->set_text(pasted)))
    chord = PasteChord::control_shift_v;
  steps.clipboard_set = Clock::now();
  slot.put({std::move(saved), std::move(pasted)});
  keys.send(build_key_chord_inputs(chord_keys(chord)));
  steps.chord_sent = Clock::now();
  return steps;
}

void restore_if_unchanged(Clipboard& clipboard, const SavedPaste& record) {
  // Only the text is compared: a copy the user made during the wait changes it and wins.
  auto current = clipboard.read_text();
  if (!current || *current != record.text) return;
  write_back(clipboard, record.saved);
}

}  // namespace paste
