// Every service of the process. Start-up builds each once, in the order of build_services, and
// hands them to the dispatcher and the set-up hook. They are never destroyed: detached threads use
// them until the process ends.
#pragma once

#include <optional>
#include <string>

#include "app/build_settings.hpp"
#include "app/links.hpp"
#include "audio/audio_backend.hpp"
#include "common/result.hpp"
#include "common/serial_worker.hpp"
#include "context/frontmost.hpp"
#include "edits/watch.hpp"
#include "hotkey/hotkey.hpp"
#include "manifest/manifest.hpp"
#include "media/state.hpp"
#include "overlay/overlay.hpp"
#include "paste/paste.hpp"
#include "recorder/recorder.hpp"
#include "sound/commands.hpp"
#include "update/job.hpp"

namespace app {

struct Services {
  LinkPlatform& links;
  overlay::Overlay& overlay;
  audio::AudioBackend& audio;
  recorder::Recorder& recorder;
  common::SerialWorker& recorder_lane;  // recorder_start and recorder_stop, in call order
  sound::Sounds& sounds;
  hotkey::Hotkey& hotkey;
  paste::Paste& paste;  // its lane runs the paste commands in call order
  context::Frontmost& frontmost;
  edits::Edits& edits;
  media::Media& media;
  update::ContextPtr updater;
};

// The services over this desktop: X11, PulseAudio, the manifest's updater settings (with the test
// build's overrides). The error is the reason one cannot be built
// (the updater's settings).
common::Result<Services*> build_services(const manifest::Manifest& manifest,
                                         const TestOverrides& test);

}  // namespace app
