// The audio backend over PulseAudio (and PipeWire through its PulseAudio server). Device ids read
// "pulse:" followed by the source's or sink's name. Each stream has its own connection and its own
// main-loop thread, on which its callbacks run.
#pragma once

#include <chrono>
#include <memory>

#include "audio/audio_backend.hpp"

namespace audio {

struct PulseSettings {
  // Longest wait for the server during a query, a stream set-up or a cork; past it the call fails.
  std::chrono::milliseconds server_wait{5000};
  // Capture fragment the server is asked for: small, or capture may arrive in bursts of seconds.
  std::chrono::milliseconds capture_fragment{10};
  // Playback buffer target and request size.
  std::chrono::milliseconds render_target{30};
  std::chrono::milliseconds render_request{10};
  // A playing capture stream that delivers nothing for this long counts as failed.
  std::chrono::milliseconds capture_stall{1000};
  // Until its first buffer a stream may take longer: a device waking up, or a server that renders
  // in long blocks while idle, which PulseAudio's null sink does for about two seconds.
  std::chrono::milliseconds capture_start_grace{5000};
};

std::shared_ptr<AudioBackend> make_pulse_audio_backend(PulseSettings settings = {});

}  // namespace audio
