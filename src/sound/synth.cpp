/*
 * Computes each feedback sound as a finished array of samples and mixes such arrays into render
 * buffers. A sound selects a slice of the tone table, the slice is rendered once at the output's
 * rate, and mixing then only steps through the result. Play positions live in the voices, so
 * whoever shares a voice list between threads must lock it.
 */
#include "sound/synth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sound {
namespace {

constexpr double kPuntLength = 0.14;
constexpr double kTapLength = 0.2;
constexpr double kPuntToneEnd = 0.09;
// One ratio for all tones keeps their intervals: cancel's 659.3 Hz sounds at about 100 Hz.
constexpr double kPuntPitch = 200.0 / 1318.5;  // the begin tone sounds at 200 Hz

std::uint64_t saturating_u64(double value) {
  // Written as a negation so that NaN also gives 0; converting NaN or an out-of-range value to an
  // integer is undefined.
  if (!(value > 0)) return 0;
  if (value >= 0x1p64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// A soft thump: exponential rise to 0.063 over 10 ms, exponential fall to 0.0001 at 90 ms.
double punt_value(double frequency, double t) {
  // Both branches give 0.063 at 10 ms, so the envelope has no jump there.
  double envelope = t < 0.01 ? 0.0001 * std::pow(630.0, t / 0.01)
                             : 0.063 * std::pow(1.0 / 630.0, (t - 0.01) / 0.08);
  return std::sin(t * (frequency * 2 * std::numbers::pi * kPuntPitch)) * envelope;
}

// A bright click: 2 ms attack, 28 ms decay, an octave overtone at a quarter dying within 10 ms.
double tap_value(double frequency, double t) {
  double pi = std::numbers::pi;
  return 0.18 * (1 - std::exp(-t / 0.002)) * std::exp(-t / 0.028) *
         (std::sin(2 * pi * frequency * t) +
          0.25 * std::exp(-t / 0.01) * std::sin(4 * pi * frequency * t));
}

}  // namespace

std::span<const Tone> tones_of(Sound sound) {
  std::span<const Tone> table(TONE_TABLE);
  switch (sound) {
    case Sound::begin:
      return table.subspan(0, 1);
    case Sound::lock:
      return table.subspan(1, 2);
    case Sound::confirm:
      return table.subspan(3, 2);
    case Sound::cancel:
      return table.subspan(5, 1);
    case Sound::error:
      break;
  }
  return {};
}

std::vector<float> synthesize_voice(std::span<const Tone> tones, Style style, double rate) {
  double latest = 0;
  for (const Tone& tone : tones) latest = std::max(latest, tone.offset);
  double base = style == Style::tap ? kTapLength : kPuntLength;
  // Room for the latest tone to run its full length: confirm as a tap at 48000 Hz takes (0.2 +
  // 0.06) * 48000, about 12480 samples.
  std::uint64_t length = saturating_u64((base + latest) * rate);
  std::vector<float> samples(static_cast<std::size_t>(length), 0.0f);
  for (const Tone& tone : tones) {
    std::uint64_t start = saturating_u64(tone.offset * rate);
    for (std::uint64_t i = start; i < length; ++i) {
      double t = static_cast<double>(i) / rate - tone.offset;
      double value = 0;
      if (style == Style::punt) {
        // The tone stops at 90 ms of the 140 reserved; the rest of the buffer stays silent.
        if (t >= kPuntToneEnd) break;
        value = punt_value(tone.frequency, t);
      } else {
        value = tap_value(tone.frequency, t);
      }
      samples[static_cast<std::size_t>(i)] += static_cast<float>(value);
    }
  }
  return samples;
}

void mix_voices(std::vector<Voice>& voices, float* buffer, std::size_t samples,
                std::size_t channels) {
  channels = std::max<std::size_t>(channels, 1);
  for (std::size_t frame = 0; frame < samples; frame += channels) {
    float sum = 0;
    for (Voice& voice : voices) {
      if (voice.position < voice.samples.size()) sum += voice.samples[voice.position];
      ++voice.position;
    }
    // The bound covers a cut-off last frame: with 5 samples and 2 channels, the third frame writes
    // one sample.
    std::fill(buffer + frame, buffer + std::min(frame + channels, samples), sum);
  }
  // Removal waits until the buffer is full; until then a finished voice simply adds nothing.
  std::erase_if(voices, [](const Voice& voice) { return voice.position >= voice.samples.size(); });
}

}  // namespace sound
