#include "paste/commands.hpp"

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "paste/paste_flow.hpp"
#include "paste/paste_worker.hpp"
#include "paste/x11_clipboard.hpp"
#include "paste/xtest_key_sender.hpp"
#include "shell/runtime.hpp"

namespace paste {
namespace {

struct BackendSlot {
  std::mutex mutex;
  std::optional<PasteBackends> backends;
};

BackendSlot& backend_slot() {
  static auto& slot = *new BackendSlot;
  return slot;
}

}  // namespace

PasteBackends paste_backends() {
  auto& slot = backend_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.backends) {
    slot.backends =
        PasteBackends{&X11Clipboard::process_clipboard(), &XTestKeySender::process_key_sender(),
                      [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
  }
  return *slot.backends;
}

void set_paste_backends(PasteBackends backends) {
  auto& slot = backend_slot();
  std::lock_guard lock(slot.mutex);
  slot.backends = std::move(backends);
}

shell::Answer paste_text(std::string text) {
  auto backends = paste_backends();
  paste_via_clipboard(*backends.clipboard, *backends.keys, SAVED_CLIPBOARD(), text);
  return shell::Answer::value();
}

shell::Answer paste_return() {
  paste_backends().keys->send(build_key_chord_inputs(RETURN_CHORD));
  return shell::Answer::value();
}

shell::Answer paste_restore() {
  auto backends = paste_backends();
  auto done = std::make_shared<std::promise<void>>();
  auto ended = done->get_future();
  // The wait sleeps, so it runs on the blocking pool; the answer comes once it has ended. Taking
  // the record and the restore itself are paste jobs: they come after every paste called before
  // this restore, and the wait holds up no paste or write called during it.
  shell::spawn_blocking_task([backends, done] {
    try {
      auto record = run_as_paste_job([] { return SAVED_CLIPBOARD().take(); });
      if (record) {
        backends.sleep(kRestoreDelay);
        run_as_paste_job([&] { restore_if_unchanged(*backends.clipboard, *record); });
      }
    } catch (...) {
      // A failed restore leaves the clipboard as it is; the answer is null all the same.
    }
    done->set_value();
  });
  ended.wait();
  return shell::Answer::value();
}

shell::Answer clipboard_write(std::string text) {
  // Not recorded for a restore: nothing ever undoes this write.
  paste_backends().clipboard->set_text(text);
  return shell::Answer::value();
}

}  // namespace paste
