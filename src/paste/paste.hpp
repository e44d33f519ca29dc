// The paste service: the clipboard and key sender it works through, the lane its commands run on in
// call order, and the one pending restore.
#pragma once

#include <chrono>

#include "common/serial_worker.hpp"
#include "context/frontmost.hpp"
#include "paste/clipboard.hpp"
#include "paste/key_sender.hpp"
#include "paste/paste_flow.hpp"

namespace paste {

// None of the paste commands may run on the UI thread: while we wait for the owner of the
// clipboard to answer, that owner may be our own web view, and GTK answers for it only from the
// UI thread. They run on `lane` instead, one at a time in call order, so a Return follows the
// paste called before it.
struct Paste {
  Paste(Clipboard& clipboard, KeySender& keys, common::SerialWorker& lane,
        std::chrono::milliseconds restore_delay = kRestoreDelay)
      : clipboard(clipboard), keys(keys), lane(lane), restore_delay(restore_delay) {}
  Paste(const Paste&) = delete;
  Paste& operator=(const Paste&) = delete;

  Clipboard& clipboard;
  KeySender& keys;
  common::SerialWorker& lane;
  std::chrono::milliseconds restore_delay;
  SavedClipboardSlot saved;  // SAVED_CLIPBOARD
  // Where the paste chord is chosen from (none: Control+V), and the PRIMARY selection that some
  // terminals paste.
  context::FocusSource* focus = nullptr;
  Clipboard* primary = nullptr;
};

}  // namespace paste
