#include "recorder/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace recorder {
namespace {

constexpr double kCutoffFactor = 0.9;
constexpr double kHalfWidthFactor = 16.0;

// Relative starts and ends a phase key can hold (the usual one, with a margin either side).
constexpr long kRelativeSpan = 4;
constexpr std::size_t kPhaseSlots = 64 * 2 * kRelativeSpan * kRelativeSpan;

// Outputs walked at set-up to build their phases: a whole cycle of the usual rates (44.1 kHz
// repeats every 160 outputs, 22.05 kHz every 320).
constexpr int kPrebuiltOutputs = 2048;

// Eight floats; the compiler splits them into two halves where the machine has no 256-bit vectors,
// with the same arithmetic per lane.
using Lanes = float __attribute__((vector_size(32)));
using Quad = float __attribute__((vector_size(16)));
constexpr std::uint32_t kLaneCount = 8;
// The same, read from or written to any float in memory, and their bits.
using LanesAt = float __attribute__((vector_size(32), aligned(4), may_alias));
using Bits = std::int32_t __attribute__((vector_size(32)));

// The direct formula for one output at `position` over pending[lo..hi].
float direct_output(const Resampler& r, std::size_t lo, std::size_t hi) {
  float sum = 0;
  float total = 0;
  for (std::size_t k = lo; k <= hi; ++k) {
    auto index =
        static_cast<std::size_t>(std::abs(static_cast<double>(k) - r.position) * kKernelResolution);
    float weight = index < r.kernel.size() ? r.kernel[index] : 0.0f;
    total += weight;
    sum += weight * r.pending[k];
  }
  return total != 0 ? sum / total : 0.0f;
}

// The weights of one phase. Positions with the same integer distances to their window's ends and
// the same floor and ceiling of 64 times their fractional part read the same table entries: for
// an input j samples past floor(position) the entry is 64·j − ceil(64·f) when j ≥ 1, and
// floor(64·f) + 64·|j| when j ≤ 0 (the subtraction k − position is exact in double).
[[gnu::noinline]] std::int32_t build_phase(Resampler& r, long lo_rel, long hi_rel, int floor64,
                                           int ceil64) {
  Resampler::Phase phase;
  phase.offset = static_cast<std::uint32_t>(r.weights.size());
  phase.count = static_cast<std::uint32_t>(hi_rel - lo_rel + 1);
  std::vector<float> taps;
  for (long j = lo_rel; j <= hi_rel; ++j) {
    long index = j >= 1 ? kKernelResolution * j - ceil64 : floor64 + kKernelResolution * -j;
    float weight = static_cast<std::size_t>(index) < r.kernel.size()
                       ? r.kernel[static_cast<std::size_t>(index)]
                       : 0.0f;
    phase.total += weight;
    taps.push_back(weight);
  }
  // Blocks 0 … blocks − 2 from the window's start, and a last block that ends with the window:
  // the taps the others already sum get weight 0 there, so every block reads inside the window.
  std::size_t covered = kLaneCount * (r.blocks - 1);
  r.weights.insert(r.weights.end(), taps.begin(), taps.begin() + static_cast<long>(covered));
  for (std::size_t t = phase.count - kLaneCount; t < phase.count; ++t) {
    r.weights.push_back(t < covered ? 0.0f : taps[t]);
  }
  r.phases.push_back(phase);
  return static_cast<std::int32_t>(r.phases.size() - 1);
}

// Where the output at `position` reads: its window pending[lo..hi] and the phase of its weights
// (null when no phase key covers it: then the direct formula runs).
struct Window {
  std::size_t lo = 0;
  std::size_t hi = 0;
  const Resampler::Phase* phase = nullptr;
};

// The window's ends are ceil(position − half_width) and floor(position + half_width). Both are
// at least 0 here (the first position is ceil(half_width) and the input is dropped only up to
// the window's start), so truncation is floor, and trunc(x) + (trunc(x) < x) is ceil.
[[gnu::always_inline]] inline Window window_at(Resampler& r, double position) {
  double start = position - r.half_width;
  auto lo = static_cast<long>(start);
  lo += static_cast<double>(lo) < start;
  if (start < 0) lo = 0;
  auto hi = static_cast<long>(position + r.half_width);
  auto base = static_cast<long>(position);
  double scaled = (position - static_cast<double>(base)) * kKernelResolution;
  auto floor64 = static_cast<int>(scaled);
  int ceil64 = floor64 + (static_cast<double>(floor64) < scaled);
  Window w{static_cast<std::size_t>(lo), static_cast<std::size_t>(hi), nullptr};
  long lo_rel = lo - base;
  long hi_rel = hi - base;
  auto lo_slot = static_cast<unsigned long>(lo_rel - r.lo_base);
  auto hi_slot = static_cast<unsigned long>(hi_rel - r.hi_base);
  long count = hi_rel - lo_rel + 1;
  if (start < 0 || lo_slot >= kRelativeSpan || hi_slot >= kRelativeSpan ||
      count < static_cast<long>(kLaneCount * (r.blocks - 1)) ||
      count > static_cast<long>(kLaneCount * r.blocks)) {
    return w;
  }
  std::size_t key =
      ((static_cast<std::size_t>(floor64) * 2 + static_cast<std::size_t>(ceil64 - floor64)) *
           kRelativeSpan +
       lo_slot) *
          kRelativeSpan +
      hi_slot;
  std::int32_t& slot = r.phase_slots[key];
  if (slot < 0) slot = build_phase(r, lo_rel, hi_rel, floor64, ceil64);
  w.phase = &r.phases[static_cast<std::size_t>(slot)];
  return w;
}

// sum(weights[j] · input[j]) / total over `blocks` blocks of eight (the last one ending with the
// window), in two groups of eight lanes added in a fixed order.
[[gnu::always_inline]] inline float weighted_mean(const float* weights, const float* input,
                                                  std::uint32_t count, std::uint32_t blocks,
                                                  float total) {
  Lanes a = {};
  Lanes b = {};
  auto at = [](const float* p) { return reinterpret_cast<const LanesAt*>(p); };
  std::uint32_t end = kLaneCount * (blocks - 1);
  std::uint32_t j = 0;
  for (; j + 2 * kLaneCount <= end; j += 2 * kLaneCount) {
    a += *at(weights + j) * *at(input + j);
    b += *at(weights + j + kLaneCount) * *at(input + j + kLaneCount);
  }
  if (j < end) a += *at(weights + j) * *at(input + j);
  b += *at(weights + end) * *at(input + count - kLaneCount);
  Lanes s = a + b;
  Quad h = __builtin_shufflevector(s, s, 0, 1, 2, 3) + __builtin_shufflevector(s, s, 4, 5, 6, 7);
  Quad q = h + __builtin_shufflevector(h, h, 2, 3, 0, 1);
  float sum = q[0] + q[1];
  return total != 0 ? sum / total : 0.0f;
}

// Copies samples with NaN and infinities (every exponent bit set) replaced by 0.
[[gnu::always_inline]] inline void copy_finite(const float* from, float* to, std::size_t count) {
  std::size_t i = 0;
  for (; i + kLaneCount <= count; i += kLaneCount) {
    Bits bits = reinterpret_cast<Bits>(*reinterpret_cast<const LanesAt*>(from + i));
    Bits finite = (bits & 0x7f800000) != 0x7f800000;
    *reinterpret_cast<LanesAt*>(to + i) = reinterpret_cast<Lanes>(bits & finite);
  }
  for (; i < count; ++i) to[i] = std::isfinite(from[i]) ? from[i] : 0.0f;
}

[[gnu::target_clones("avx2", "default")]] void append_finite(std::vector<float>& pending,
                                                             std::span<const float> input) {
  std::size_t at = pending.size();
  pending.resize(at + input.size());
  copy_finite(input.data(), pending.data() + at, input.size());
}

// Every output the pending input allows. Built twice, for 256-bit vectors and for the baseline,
// and picked once per process by the machine it runs on. The position and the output stay in
// locals: a store through the batch would otherwise make every field be read again.
[[gnu::target_clones("avx2", "default")]] void produce(Resampler& r, std::vector<float>& batch) {
  const double available = static_cast<double>(r.pending.size()) - r.half_width;
  if (!(available > r.position) || r.phase_slots.size() != kPhaseSlots) return;
  auto most = static_cast<std::size_t>((available - r.position) / std::max(r.step, 1e-3)) + 2;
  std::size_t first = batch.size();
  batch.resize(first + most);
  float* out = batch.data() + first;
  const float* pending = r.pending.data();
  double position = r.position;
  if (r.step == static_cast<double>(static_cast<long>(r.step)) &&
      position == static_cast<double>(static_cast<long>(position))) {
    // An integral step from an integral position keeps one phase: only the window moves.
    Window w = window_at(r, position);
    if (w.phase) {
      const float* weights = r.weights.data() + w.phase->offset;
      auto lo = static_cast<double>(w.lo);
      for (; available > position; position += r.step, lo += r.step) {
        *out++ = weighted_mean(weights, pending + static_cast<std::size_t>(lo), w.phase->count,
                               r.blocks, w.phase->total);
      }
    }
  }
  // Otherwise the windows of a run of outputs first, then their sums: apart, each loop keeps the
  // processor busy instead of waiting on the other's chain of dependent steps.
  struct Sum {
    const float* weights;
    const float* input;
    std::uint32_t count;
    float total;
  };
  constexpr int kRun = 32;
  Sum run[kRun];
  while (available > position) {
    int n = 0;
    for (; n < kRun && available > position; ++n, position += r.step) {
      Window w = window_at(r, position);
      if (!w.phase) break;
      run[n] =
          Sum{r.weights.data() + w.phase->offset, pending + w.lo, w.phase->count, w.phase->total};
    }
    for (int i = 0; i < n; ++i) {
      *out++ = weighted_mean(run[i].weights, run[i].input, run[i].count, r.blocks, run[i].total);
    }
    if (n < kRun && available > position) {  // a window no phase covers
      Window w = window_at(r, position);
      r.position = position;
      *out++ = direct_output(r, w.lo, w.hi);
      position += r.step;
    }
  }
  r.position = position;
  batch.resize(static_cast<std::size_t>(out - batch.data()));
}

}  // namespace

std::vector<float> fill_resample_kernel(double cutoff, double half_width, std::size_t first,
                                        std::size_t last) {
  std::vector<float> entries;
  if (last < first) return entries;
  entries.reserve(last - first + 1);
  for (std::size_t i = first; i <= last; ++i) {
    double x = static_cast<double>(i) / kKernelResolution;
    double s = 1.0;
    if (x != 0) {
      double arg = std::numbers::pi * cutoff * x;
      s = std::sin(arg) / arg;
    }
    double u = std::min(x / half_width, 1.0) * std::numbers::pi;
    double window = 0.42 + 0.5 * std::cos(u) + 0.08 * std::cos(2 * u);
    entries.push_back(static_cast<float>(window * s));
  }
  return entries;
}

void setup_resampler(Resampler& r, double rate) {
  r.step = rate / kOutputRate;
  double m = std::max(r.step, 1.0);
  double cutoff = kCutoffFactor / m;
  r.half_width = kHalfWidthFactor * m;
  auto last = static_cast<std::size_t>(kKernelResolution * r.half_width) + 1;
  r.kernel = fill_resample_kernel(cutoff, r.half_width, 0, last);
  double lead = std::ceil(r.half_width);
  r.pending.assign(static_cast<std::size_t>(lead), 0.0f);
  r.position = lead;

  r.lo_base = static_cast<long>(std::ceil(-r.half_width)) - 1;
  r.hi_base = static_cast<long>(std::floor(r.half_width)) - 1;
  // The longest window, floor(2·half_width) + 1 taps, in blocks of eight.
  auto longest = static_cast<std::uint32_t>(std::floor(2 * r.half_width)) + 1;
  r.blocks = (longest + kLaneCount - 1) / kLaneCount;
  r.phase_slots.assign(kPhaseSlots, -1);
  r.phases.clear();
  r.weights.clear();
  // Room for every phase of the usual rates, so steady capture never grows these.
  std::size_t width = 2 * static_cast<std::size_t>(lead) + 3;
  r.phases.reserve(384);
  r.weights.reserve(384 * width);
  // Build the phases of the positions ahead now rather than in the capture callback.
  double position = r.position;
  for (int i = 0; i < kPrebuiltOutputs; ++i, position += r.step) window_at(r, position);
}

void resample(Resampler& r, std::span<const float> input, std::vector<float>& batch) {
  append_finite(r.pending, input);
  batch.reserve(
      batch.size() +
      static_cast<std::size_t>(static_cast<double>(input.size()) / std::max(r.step, 0.001)) + 2);
  produce(r, batch);

  double consumed = std::floor(r.position - r.half_width);
  std::size_t drop = 0;
  if (consumed > 0) {
    drop = std::min(static_cast<std::size_t>(consumed), r.pending.size());
  }
  r.pending.erase(r.pending.begin(), r.pending.begin() + static_cast<std::ptrdiff_t>(drop));
  r.position -= static_cast<double>(drop);
}

}  // namespace recorder
