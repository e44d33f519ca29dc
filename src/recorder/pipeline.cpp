/*
 * Carries captured audio from the device's sample format to frames on the UI channel. The capture
 * callback mixes a buffer to mono, then takes the shared mutex for resampling, trimming, muting
 * and queuing in `out`. While a channel is set, `out` is sent once it is long enough; otherwise it
 * keeps only recent audio.
 */
#include "recorder/pipeline.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <limits>
#include <utility>

namespace recorder {
namespace {

// Shifting the bit pattern gives the same byte order on any host: 1.0f is 0x3F800000 and is stored
// as 00 00 80 3F.
void put_le32(shell::Bytes& bytes, std::size_t at, float value) {
  auto bits = std::bit_cast<std::uint32_t>(value);
  bytes[at] = static_cast<std::uint8_t>(bits);
  bytes[at + 1] = static_cast<std::uint8_t>(bits >> 8);
  bytes[at + 2] = static_cast<std::uint8_t>(bits >> 16);
  bytes[at + 3] = static_cast<std::uint8_t>(bits >> 24);
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The callback owns `mono` and reuses its storage between buffers. Conversion runs before the lock
// is taken, which keeps the time under the shared mutex short.
template <class Format>
audio::CaptureCallback capture_callback(std::shared_ptr<RecorderShared> shared,
                                        std::size_t channels, double sample_rate) {
  std::vector<float> mono;
  mono.reserve(16384);
  return [shared = std::move(shared), channels, sample_rate,
          mono = std::move(mono)](const audio::CaptureBuffer& buffer) mutable {
    Clock::time_point now = Clock::now();
    auto delay = std::max(std::chrono::duration_cast<Clock::duration>(buffer.delay),
                          Clock::duration::zero());
    Clock::time_point captured_at = now;
    // Subtracts the delay only if the result still fits the clock's range; otherwise the arrival
    // time stands in.
    if (now.time_since_epoch() >= Clock::duration::min() + delay) captured_at = now - delay;
    to_mono<Format>(buffer.data, buffer.samples, channels, mono);
    // Counted in input frames at the device rate, before resampling: 480 frames at 48000 Hz last
    // 0.01 s.
    double duration = static_cast<double>(mono.size()) / sample_rate;
    std::lock_guard lock(shared->mutex);
    process_mic_buffer(*shared, mono, captured_at, duration);
  };
}

}  // namespace

std::uint64_t saturating_u64(double value) {
  // The negated test also catches NaN, which fails every comparison; casting NaN or an
  // out-of-range value would be undefined behaviour.
  if (!(value > 0)) return 0;
  if (value >= 0x1p64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

float frame_level(std::span<const float> samples) {
  float sum = 0;
  for (float x : samples) sum += x * x;
  float mean = sum / static_cast<float>(std::max<std::size_t>(samples.size(), 1));
  // The floor keeps log10 away from zero, so pure silence gives -140 rather than minus infinity.
  float rms = std::max(std::sqrt(mean), kLevelFloor);
  return 20.0f * std::log10(rms);
}

shell::Bytes encode_audio_frame(float level, std::span<const float> samples) {
  shell::Bytes bytes(4 + 4 * samples.size());
  put_le32(bytes, 0, level);
  for (std::size_t i = 0; i < samples.size(); ++i) put_le32(bytes, 4 + 4 * i, samples[i]);
  return bytes;
}

void send_audio_frame(RecorderShared& shared, float level) {
  // Without a channel the samples stay in `out`, and an empty queue produces no frame.
  if (!shared.channel || shared.out.empty()) return;
  shared.channel->send(
      encode_audio_frame(level, shared.out));  // a page that is gone changes nothing
  shared.sent_samples += shared.out.size();
  shared.out.clear();
}

void process_mic_buffer(RecorderShared& shared, std::span<const float> mono,
                        Clock::time_point captured_at, double duration) {
  std::vector<float>& batch = shared.batch;
  batch.clear();
  resample(shared.resampler, mono, batch);

  bool recording = shared.channel != nullptr;
  if (recording) {
    if (shared.start_at && captured_at < *shared.start_at) {
      // Drops the samples from before the start: a start 0.25 s after the capture time removes
      // 4000 at 16 kHz, or the whole batch if it is shorter.
      std::uint64_t drop =
          saturating_u64(seconds_between(captured_at, *shared.start_at) * kOutputRate);
      auto cut = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(drop, batch.size()));
      batch.erase(batch.begin(), batch.begin() + cut);
    }
    if (shared.stop_at) {
      // A stop before this buffer leaves nothing to keep. With 0.25 s remaining and a 0.5 s
      // buffer, the stop counts as reached and at most 4000 samples stay. The caller still holds
      // the mutex, so a woken thread that needs it gets it only after these samples are queued.
      double remaining =
          *shared.stop_at < captured_at ? 0.0 : seconds_between(captured_at, *shared.stop_at);
      shared.stop_reached = duration >= remaining;
      if (shared.stop_reached) shared.stop_wake.notify_all();
      std::uint64_t keep = saturating_u64(remaining * kOutputRate);
      batch.resize(static_cast<std::size_t>(std::min<std::uint64_t>(keep, batch.size())));
    }
  }

  // The mute is a countdown across buffers, running while idle too: 1000 samples to mute and a
  // batch of 320 leave 680. Samples are zeroed rather than removed, so the timing is unchanged.
  auto muted = static_cast<std::size_t>(std::min<std::uint64_t>(shared.mute_samples, batch.size()));
  std::fill(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(muted), 0.0f);
  shared.mute_samples -= muted;

  shared.out.insert(shared.out.end(), batch.begin(), batch.end());

  if (!recording) {
    // Trimming waits until more than 16000 samples (1 s) have gathered, then keeps the newest 4800
    // (0.3 s), so the move to the front is not needed for every buffer.
    if (shared.out.size() > kIdleCap) {
      std::move(shared.out.end() - kIdleKeep, shared.out.end(), shared.out.begin());
      shared.out.resize(kIdleKeep);
    }
  } else if (shared.out.size() >= kFrameThreshold) {
    // Sends the whole queue, so 800 samples (50 ms) is a minimum frame size, not a fixed one.
    send_audio_frame(shared, frame_level(shared.out));
  }
}

std::optional<audio::CaptureCallback> make_capture_callback(audio::SampleFormat format,
                                                            std::shared_ptr<RecorderShared> shared,
                                                            unsigned channels, double sample_rate) {
  // Zero channels count as one, since the mix-down loops step by this number and would never
  // advance.
  std::size_t count = std::max(channels, 1u);
  using audio::SampleFormat;
  switch (format) {
    case SampleFormat::i16:
      return capture_callback<FormatI16>(std::move(shared), count, sample_rate);
    case SampleFormat::i24:
      return capture_callback<FormatI24>(std::move(shared), count, sample_rate);
    case SampleFormat::i32:
      return capture_callback<FormatI32>(std::move(shared), count, sample_rate);
    case SampleFormat::u8:
      return capture_callback<FormatU8>(std::move(shared), count, sample_rate);
    case SampleFormat::u16:
      return capture_callback<FormatU16>(std::move(shared), count, sample_rate);
    case SampleFormat::f32:
      return capture_callback<FormatF32>(std::move(shared), count, sample_rate);
    case SampleFormat::f64:
      return capture_callback<FormatF64>(std::move(shared), count, sample_rate);
    default:
      return std::nullopt;
  }
}

}  // namespace recorder
