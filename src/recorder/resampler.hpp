// Windowed-sinc resampler from any device rate to 16 kHz. Each output sample is the weighted mean
// of the input samples within `half_width` of its position, with Blackman-windowed sinc weights
// read from a table of 64 entries per input sample of distance (no interpolation between entries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace recorder {

inline constexpr double kOutputRate = 16000.0;
inline constexpr int kKernelResolution = 64;

struct Resampler {
  std::vector<float> pending;  // device-rate mono samples still needed
  std::vector<float> kernel;   // kKernelResolution entries per input sample of distance
  double step = 0;             // input samples per output sample
  double position = 0;         // input position of the next output sample within `pending`
  double half_width = 0;       // in input samples

  // Weights of every output phase met so far, so the table lookups run once per phase. Built from
  // the same table entries in the same order, so the output is bit for bit the direct formula's.
  struct Phase {
    std::uint32_t offset = 0;  // into `weights`
    std::uint32_t count = 0;
    float total = 0;
  };
  std::vector<std::int32_t> phase_slots;  // phase key -> index into `phases`, -1 when not built
  std::vector<Phase> phases;
  std::vector<float> weights;
  long lo_base = 0;  // smallest relative start a phase key covers
  long hi_base = 0;  // smallest relative end a phase key covers
  // For an integral step S, the pending samples regrouped so that four outputs S apart read one
  // row of four: row u is pending[u], pending[u + S], pending[u + 2S], pending[u + 3S].
  std::size_t stride = 0;  // S, or 0 when the step is not integral
  std::vector<float> strided;
};

// Kernel entries for i = first, …, last: Blackman window times sinc at distance i / 64.
std::vector<float> fill_resample_kernel(double cutoff, double half_width, std::size_t first,
                                        std::size_t last);

// Prepares the resampler for a device rate: step, half-width, kernel, leading zeros, position.
void setup_resampler(Resampler& r, double rate);

// Appends input samples (NaN and infinities enter as 0), then appends to `batch` every output
// sample that the input now allows and drops the input no later output needs.
void resample(Resampler& r, std::span<const float> input, std::vector<float>& batch);

}  // namespace recorder
