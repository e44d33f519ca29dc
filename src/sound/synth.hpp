// The feedback sounds: their tone table, their synthesis at any sample rate, and the mixing of the
// voices that are playing into a render buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sound/commands.hpp"

namespace sound {

struct Tone {
  double frequency;  // Hz
  double offset;     // seconds from the sound's start
};

// begin; lock's two; confirm's two; cancel. "error" has no tones: it is the system bell.
inline constexpr std::array<Tone, 6> TONE_TABLE{{
    {1318.5, 0.0},
    {1760.0, 0.0},
    {2349.3, 0.045},
    {1568.0, 0.0},
    {1046.5, 0.06},
    {659.3, 0.0},
}};

std::span<const Tone> tones_of(Sound sound);

// One sound's samples at `rate`, mono.
std::vector<float> synthesize_voice(std::span<const Tone> tones, Style style, double rate);

struct Voice {
  std::vector<float> samples;
  std::uint64_t position = 0;  // next sample to play
};

// Fills an interleaved buffer with the sum of every voice's next sample in each frame (the same
// value in every channel), then drops the voices that have played out. No limiting.
void mix_voices(std::vector<Voice>& voices, float* buffer, std::size_t samples,
                std::size_t channels);

}  // namespace sound
