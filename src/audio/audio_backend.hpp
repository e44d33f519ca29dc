// The audio devices as the recorder and the sound engine see them: capture and render device lists
// with text ids, default devices and their native formats, and streams with a data callback and an
// error callback that run on the stream's own thread. Implemented over PulseAudio and by a fake.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace audio {

enum class SampleFormat { i8, i16, i24, i32, i64, u8, u16, u24, u32, u64, f32, f64 };

constexpr std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::i8:
      return "i8";
    case SampleFormat::i16:
      return "i16";
    case SampleFormat::i24:
      return "i24";
    case SampleFormat::i32:
      return "i32";
    case SampleFormat::i64:
      return "i64";
    case SampleFormat::u8:
      return "u8";
    case SampleFormat::u16:
      return "u16";
    case SampleFormat::u24:
      return "u24";
    case SampleFormat::u32:
      return "u32";
    case SampleFormat::u64:
      return "u64";
    case SampleFormat::f32:
      return "f32";
    case SampleFormat::f64:
      return "f64";
  }
  return "unknown";
}

// One device. `key` is the backend's own handle; `id` is the text form of the device id ("host:"
// then the endpoint), which `capture_device_by_id` accepts back. Either text may be unreadable.
struct AudioDevice {
  std::string key;
  std::optional<std::string> id;
  std::optional<std::string> name;
};

// A device's native stream configuration. Samples are interleaved; i24 arrives as a sign-extended
// 24-bit value in a 32-bit word.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::f32;
};

// What a running stream reports through its error callback.
struct AudioError {
  // An overrun or underrun only means samples were lost or late; everything else ends the stream.
  enum class Kind { xrun, failure };
  Kind kind = Kind::failure;
  std::string text;
};

// One buffer of captured audio: `samples` interleaved samples of the stream's format at `data`,
// and how long ago its first frame was captured.
struct CaptureBuffer {
  const void* data = nullptr;
  std::size_t samples = 0;
  std::chrono::nanoseconds delay{0};
};

using CaptureCallback = std::function<void(const CaptureBuffer&)>;
// Fills `samples` interleaved 32-bit float samples.
using RenderCallback = std::function<void(float* buffer, std::size_t samples)>;
using ErrorCallback = std::function<void(const AudioError&)>;

// A built stream. It delivers nothing until `play`. Destroying it stops it and waits until its
// callbacks can no longer run, so the owner must not hold a lock those callbacks take.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual common::Outcome play() = 0;
  virtual common::Outcome pause() = 0;
};
using AudioStreamPtr = std::unique_ptr<AudioStream>;

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;

  virtual common::Result<std::vector<AudioDevice>> capture_devices() = 0;
  // None when the text is not an id of this backend or no such capture device exists.
  virtual std::optional<AudioDevice> capture_device_by_id(const std::string& id) = 0;
  virtual std::optional<AudioDevice> default_capture_device() = 0;
  virtual common::Result<StreamConfig> default_capture_config(const AudioDevice& device) = 0;
  // Builds a capture stream in the given configuration, paused.
  virtual common::Result<AudioStreamPtr> open_capture_stream(const AudioDevice& device,
                                                             const StreamConfig& config,
                                                             CaptureCallback on_data,
                                                             ErrorCallback on_error) = 0;

  virtual std::optional<AudioDevice> default_render_device() = 0;
  virtual common::Result<StreamConfig> default_render_config(const AudioDevice& device) = 0;
  // Builds a 32-bit float render stream, paused.
  virtual common::Result<AudioStreamPtr> open_render_stream(const AudioDevice& device,
                                                            std::uint16_t channels,
                                                            std::uint32_t sample_rate,
                                                            RenderCallback on_data,
                                                            ErrorCallback on_error) = 0;
};

}  // namespace audio
