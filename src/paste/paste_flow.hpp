// Pasting through the clipboard: save what the user had, put the text there, send the paste chord,
// and later put the user's clipboard back if nothing else was copied meanwhile.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/guarded.hpp"
#include "paste/clipboard.hpp"
#include "paste/key_sender.hpp"
#include "paste/paste_chord.hpp"

namespace paste {

// What the clipboard held before a paste: exactly one kind, the first that reads in the order
// files, text, image; nothing else on the clipboard is kept.
struct SavedText {
  std::string text;
  bool operator==(const SavedText&) const = default;
};
struct SavedImage {
  ClipboardImage image;
  bool operator==(const SavedImage&) const = default;
};
struct SavedFiles {
  FileList paths;  // at least one
  bool operator==(const SavedFiles&) const = default;
};
struct SavedEmpty {
  bool operator==(const SavedEmpty&) const = default;
};
using SavedClipboard = std::variant<SavedText, SavedImage, SavedFiles, SavedEmpty>;

// One pending restore: the user's clipboard and the text we put in its place.
struct SavedPaste {
  SavedClipboard saved;
  std::string text;
};

// Holds at most one pending restore.
class SavedClipboardSlot {
 public:
  void put(SavedPaste paste);  // discards a record that is still there
  std::optional<SavedPaste> take();

 private:
  common::Guarded<std::optional<SavedPaste>> paste_;
};

// Presses in list order, then releases in reverse order.
std::vector<KeyInput> build_key_chord_inputs(std::span<const std::uint32_t> keys);

SavedClipboard save_clipboard(Clipboard& clipboard);
bool write_back(Clipboard& clipboard, const SavedClipboard& saved);

// When the steps of one paste were done; a step that was not done stays empty.
struct PasteSteps {
  std::optional<std::chrono::steady_clock::time_point> clipboard_set;
  std::optional<std::chrono::steady_clock::time_point> chord_sent;
};

// `chord` pastes in the focused application; for Shift+Insert the text is put on `primary` (the
// PRIMARY selection) as well, and Control+Shift+V goes out when it cannot be.
PasteSteps paste_via_clipboard(Clipboard& clipboard, KeySender& keys, SavedClipboardSlot& slot,
                               std::string_view text, PasteChord chord = PasteChord::control_v,
                               Clipboard* primary = nullptr);

inline constexpr std::chrono::milliseconds kRestoreDelay{1500};

// Writes the saved kind back only if the clipboard's text is still exactly the pasted text.
void restore_if_unchanged(Clipboard& clipboard, const SavedPaste& record);

}  // namespace paste
