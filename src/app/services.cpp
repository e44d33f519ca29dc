/*
 * Builds the long-lived services and wires them together by reference. The updater comes first,
 * since a refusal there returns before anything else is allocated. The rest is created with plain
 * new, dependencies before their users, and nothing here deletes it. Several parts are shared: one
 * sound server for recorder and sounds, one record of injected keys for input thread and key
 * sender, one focus source for paste and frontmost.
 */
#include "app/services.hpp"

#include "app/main_window.hpp"
#include "audio/pulse/pulse_audio.hpp"
#include "context/x11/x11_focus_source.hpp"
#include "hotkey/x11/x11_input_thread.hpp"
#include "paste/x11/x11_clipboard.hpp"
#include "paste/x11/xtest_key_sender.hpp"
#include "recorder/report.hpp"
#include "shell/app.hpp"
#include "sound/x11/system_bell.hpp"
#include "update/update.hpp"

namespace app {

common::Result<Services*> build_services(const manifest::Manifest& manifest,
                                         const TestOverrides& test) {
  // The updater first: its settings are the only part that can be refused.
  update::WindowHooks hooks{[] {},
                            [] {
                              // The application does not run yet while this hook is made, so the
                              // handle is looked up at each call, and a missing one means there is
                              // nothing to show.
                              if (auto app = shell::app_handle())
                                app->run_on_ui_loop([app] { show_main_window(app); });
                            }};
  auto updater = update::make_context(manifest.updater, manifest.version_text, std::move(hooks),
                                      {test.update_feed, test.update_stall_seconds});
  if (!updater) return common::fail("the `updater` settings: " + updater.error());

  auto& links = *make_desktop_link_platform().release();
  auto& docked = *new overlay::Overlay;

  // The microphone and the feedback sounds reach the same sound server.
  const std::shared_ptr<audio::AudioBackend> sound_server = audio::make_pulse_audio_backend();
  auto& microphone = *new recorder::Recorder(
      recorder::RecorderEnv{sound_server, recorder::RecorderTimings{},
                            recorder::report_recorder_problem, recorder::log_recorder_error});
  auto& recorder_lane = *new common::SerialWorker("recorder-lane");
  auto& sounds = *new sound::Sounds(sound_server, sound::ring_system_bell);

  // Keys the program types itself, which its own input thread must let pass.
  auto& injected = *new common::InjectedKeys;
  // Must get the same object as the key sender below; with two separate ones, the input thread
  // would not learn which keys the program typed.
  auto& input = *new hotkey::X11InputThread(injected);
  auto& hot_key = *new hotkey::Hotkey(input);
  auto& clipboard = *new paste::X11Clipboard;
  auto& keys = *new paste::XTestKeySender(injected);
  auto& paste_lane = *new common::SerialWorker("paste-lane");
  auto& paster = *new paste::Paste(clipboard, keys, paste_lane);

  auto& focus = *new context::X11FocusSource;
  paster.focus = &focus;
  // A second clipboard object, for X11's PRIMARY selection, which holds selected text apart from
  // the ordinary clipboard.
  paster.primary = new paste::X11Clipboard({}, {}, "PRIMARY");
  auto& processes = *new context::ProcExecutables;
  auto& frontmost = *new context::Frontmost{focus, processes};
  auto& edit_watch = *new edits::Edits;
  auto& media_control = *new media::Media;

  // The members are references, so each object must exist by now, and the initialisers must keep
  // the declaration order.
  return new Services{.links = links,
                      .overlay = docked,
                      .audio = *sound_server,
                      .recorder = microphone,
                      .recorder_lane = recorder_lane,
                      .sounds = sounds,
                      .hotkey = hot_key,
                      .paste = paster,
                      .frontmost = frontmost,
                      .edits = edit_watch,
                      .media = media_control,
                      .updater = std::move(*updater)};
}

}  // namespace app
