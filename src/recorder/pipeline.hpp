// What happens to every captured buffer: conversion to 32-bit float, mix-down to mono, resampling
// to 16 kHz, trimming at the recording's start and stop, mute, the idle pre-roll, and the
// AudioFrame messages with their level.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/audio_backend.hpp"
#include "recorder/shared.hpp"

namespace recorder {

inline constexpr std::size_t kFrameThreshold = 800;
inline constexpr std::size_t kIdleCap = 16000;
inline constexpr std::size_t kIdleKeep = 4800;
inline constexpr float kLevelFloor = 1e-7f;

// Saturating float-to-unsigned conversion: NaN and anything not above 0 give 0, anything at or
// past 2^64 gives the largest value, the rest is truncated.
std::uint64_t saturating_u64(double value);

// One rule per supported sample format, turning a stored sample into a 32-bit float.
struct FormatI16 {
  using Sample = std::int16_t;
  static float convert(Sample x) { return static_cast<float>(x) * 0x1p-15f; }
};
struct FormatI24 {  // a sign-extended 24-bit value in a 32-bit word
  using Sample = std::int32_t;
  static float convert(Sample x) { return static_cast<float>(x) * 0x1p-23f; }
};
struct FormatI32 {
  using Sample = std::int32_t;
  static float convert(Sample x) { return static_cast<float>(x) * 0x1p-31f; }
};
struct FormatU8 {
  using Sample = std::uint8_t;
  static float convert(Sample x) {
    return static_cast<float>(static_cast<std::int8_t>(static_cast<std::uint8_t>(x ^ 0x80u))) *
           0x1p-7f;
  }
};
struct FormatU16 {
  using Sample = std::uint16_t;
  static float convert(Sample x) {
    return static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(x ^ 0x8000u))) *
           0x1p-15f;
  }
};
struct FormatF32 {
  using Sample = float;
  static float convert(Sample x) { return x; }
};
struct FormatF64 {
  using Sample = double;
  static float convert(Sample x) { return static_cast<float>(x); }
};

template <class Format>
typename Format::Sample read_sample(const void* data, std::size_t index) {
  typename Format::Sample x;
  std::memcpy(&x, static_cast<const unsigned char*>(data) + index * sizeof(x), sizeof(x));
  return x;
}

// 1 or 2 channels: the mean of the frame's samples, summed in channel order.
template <class Format>
void to_mono_average(const void* data, std::size_t samples, std::size_t channels,
                     std::vector<float>& mono) {
  mono.clear();
  for (std::size_t frame = 0; frame < samples; frame += channels) {
    float sum = 0;
    std::size_t end = std::min(frame + channels, samples);
    for (std::size_t i = frame; i < end; ++i) sum += Format::convert(read_sample<Format>(data, i));
    mono.push_back(sum / static_cast<float>(channels));
  }
}

// 3 or more channels: the frame's first sample.
template <class Format>
void to_mono_first_channel(const void* data, std::size_t samples, std::size_t channels,
                           std::vector<float>& mono) {
  mono.clear();
  for (std::size_t frame = 0; frame < samples; frame += channels) {
    mono.push_back(Format::convert(read_sample<Format>(data, frame)));
  }
}

template <class Format>
void to_mono(const void* data, std::size_t samples, std::size_t channels,
             std::vector<float>& mono) {
  if (channels <= 2) {
    to_mono_average<Format>(data, samples, channels, mono);
  } else {
    to_mono_first_channel<Format>(data, samples, channels, mono);
  }
}

// 20·log10 of the samples' RMS, floored at 1e-7; over max(n, 1) samples, in 32-bit float.
float frame_level(std::span<const float> samples);

// The AudioFrame message: little-endian level, then the samples, little-endian.
shell::Bytes encode_audio_frame(float level, std::span<const float> samples);

// Sends all of `out` as one frame when recording; the caller holds the recorder mutex.
void send_audio_frame(RecorderShared& shared, float level);

// Runs one mono buffer through the pipeline; the caller holds the recorder mutex.
void process_mic_buffer(RecorderShared& shared, std::span<const float> mono,
                        Clock::time_point captured_at, double duration);

// The data callback of a capture stream of `format`, or none for an unsupported format.
std::optional<audio::CaptureCallback> make_capture_callback(
    audio::SampleFormat format, std::shared_ptr<RecorderShared> shared, unsigned channels,
    double sample_rate);

}  // namespace recorder
