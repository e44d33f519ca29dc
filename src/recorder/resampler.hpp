// Windowed-sinc resampler from any device rate to 16 kHz. Each output sample is the weighted mean
// of the input samples within `half_width` of its position, with Blackman-windowed sinc weights
// read from a table of 64 entries per input sample of distance (no interpolation between entries).
// The weighted sums run eight products side by side, so an output can differ from an in-order sum
// by rounding; the grouping is fixed, so every machine and every buffering gives the same bits.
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

  // Polyphase form: positions whose window reads the same table entries share one row of
  // weights, built once (most at set-up, the rest when first met).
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
  // Blocks of eight weights every phase holds: the same number for all, so the sums never branch
  // on a window's length.
  std::uint32_t blocks = 0;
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
