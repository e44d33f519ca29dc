// The recorder service: the recorder thread that alone opens and closes the capture stream, its
// command channel, and the bodies of the recorder commands. Built over an AudioBackend so it runs
// in tests on a fake; the program's one instance is built at start-up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/audio_backend.hpp"
#include "recorder/shared.hpp"
#include "shell/api.hpp"

namespace recorder {

inline constexpr std::size_t kPrerollSamples = 4800;
inline constexpr double kExtraLeadIn = 0.15;
// Lead-ins past this are treated as this, so the start instant stays on the clock.
inline constexpr double kMaxLeadIn = 86400.0;

inline constexpr const char* kNoMicrophone = "no microphone";
inline constexpr const char* kMicrophoneHung = "the microphone hung";
inline constexpr const char* kClosedChannel = "sending on a closed channel";
inline constexpr const char* kUnansweredChannel = "channel is empty and sending half is closed";

struct RecorderTimings {
  std::chrono::milliseconds retry_delay{200};
  std::chrono::milliseconds probe_wait{500};
  std::chrono::milliseconds start_wait{3000};
  std::chrono::milliseconds stop_wait{300};
};

struct RecorderEnv {
  std::shared_ptr<audio::AudioBackend> backend;
  RecorderTimings timings;
  // Standard error plus a crash-report warning.
  std::function<void(const std::string&)> report_problem;
  // Standard error only.
  std::function<void(const std::string&)> log_error;
};

bool is_supported_format(audio::SampleFormat format);

class Recorder {
 public:
  // Creates the shared record and starts the recorder thread.
  explicit Recorder(RecorderEnv env);
  // Retires the recorder thread (it closes its stream and ends). The program never destroys its
  // recorder; tests do.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // A start and a stop never overlap: each waits for the one running (the program also runs both
  // on one lane, in call order). Blocks until the recording runs or failed (at most the start
  // wait). `now` is when the start was asked for; a lead-in counts from there.
  shell::Answer start(double after, shell::UiChannelPtr channel,
                      Clock::time_point now = Clock::now());
  // Blocks until the last frame left (at most the stop wait); answers the samples sent.
  shell::Answer stop();
  void mute(double seconds);
  void keep_ready(bool ready);
  void select_microphone(std::string id);

  std::shared_ptr<RecorderShared> shared() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The capture devices as a JSON array of {"id", "name"} in the backend's order; a device whose id
// or name cannot be read is left out, and a failed enumeration gives [].
shell::OrderedJson list_microphones(audio::AudioBackend& backend);

}  // namespace recorder
