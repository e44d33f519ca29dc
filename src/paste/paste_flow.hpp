// Pasting through the clipboard: save what the user had, put the text there, send Control+V, and
// later put the user's clipboard back if nothing else was copied meanwhile.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "paste/clipboard.hpp"
#include "paste/key_sender.hpp"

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

// Holds at most one pending restore. The lock is held only to put a record in or take it out.
class SavedClipboardSlot {
 public:
  void put(SavedPaste paste);  // discards a record that is still there
  std::optional<SavedPaste> take();

 private:
  std::mutex mutex_;
  std::optional<SavedPaste> paste_;
};

// The process-wide slot used by the commands.
SavedClipboardSlot& SAVED_CLIPBOARD();

// Keysyms of the chords.
inline constexpr std::uint32_t kKeysymControlL = 0xffe3;
inline constexpr std::uint32_t kKeysymV = 0x0076;
inline constexpr std::uint32_t kKeysymReturn = 0xff0d;
inline constexpr std::array<std::uint32_t, 2> PASTE_CHORD = {kKeysymControlL, kKeysymV};
inline constexpr std::array<std::uint32_t, 1> RETURN_CHORD = {kKeysymReturn};

// Presses in list order, then releases in reverse order.
std::vector<KeyInput> build_key_chord_inputs(std::span<const std::uint32_t> keys);

SavedClipboard save_clipboard(Clipboard& clipboard);
bool write_back(Clipboard& clipboard, const SavedClipboard& saved);

void paste_via_clipboard(Clipboard& clipboard, KeySender& keys, SavedClipboardSlot& slot,
                         std::string_view text);

inline constexpr std::chrono::milliseconds kRestoreDelay{1500};
using Sleep = std::function<void(std::chrono::milliseconds)>;

// Takes the pending record; without one it returns at once. Otherwise it waits `kRestoreDelay` and
// then restores with `restore_if_unchanged`.
void restore_clipboard_later(Clipboard& clipboard, SavedClipboardSlot& slot, const Sleep& sleep);

// Writes the saved kind back only if the clipboard's text is still exactly the pasted text.
void restore_if_unchanged(Clipboard& clipboard, const SavedPaste& record);

// The clipboard, key sender and sleep the command bodies use: the X11 ones unless replaced (tests).
struct PasteBackends {
  Clipboard* clipboard;
  KeySender* keys;
  Sleep sleep;
};
PasteBackends paste_backends();
void set_paste_backends(PasteBackends backends);

}  // namespace paste
