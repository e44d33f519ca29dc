#include "recorder/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace recorder {
namespace {

constexpr double kCutoffFactor = 0.9;
constexpr double kHalfWidthFactor = 16.0;
constexpr int kLanes = 8;  // outputs summed side by side to hide the latency of in-order sums

// Relative starts and ends a phase key can hold (the usual one, with a margin either side).
constexpr long kRelativeSpan = 4;
constexpr std::size_t kPhaseSlots = 64 * 2 * kRelativeSpan * kRelativeSpan;

struct Tap {
  const float* input;
  const float* weights;  // resolved once the lanes are full: building a phase may move them
  std::uint32_t offset;
  std::uint32_t count;
  float total;
};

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
const Resampler::Phase* phase_for(Resampler& r, long lo_rel, long hi_rel, int floor64, int ceil64) {
  long lo_slot = lo_rel - r.lo_base;
  long hi_slot = hi_rel - r.hi_base;
  if (lo_slot < 0 || lo_slot >= kRelativeSpan || hi_slot < 0 || hi_slot >= kRelativeSpan ||
      hi_rel < lo_rel || r.phase_slots.size() != kPhaseSlots) {
    return nullptr;
  }
  std::size_t key =
      ((static_cast<std::size_t>(floor64) * 2 + static_cast<std::size_t>(ceil64 - floor64)) *
           kRelativeSpan +
       static_cast<std::size_t>(lo_slot)) *
          kRelativeSpan +
      static_cast<std::size_t>(hi_slot);
  std::int32_t& slot = r.phase_slots[key];
  if (slot < 0) {
    Resampler::Phase phase;
    phase.offset = static_cast<std::uint32_t>(r.weights.size());
    phase.count = static_cast<std::uint32_t>(hi_rel - lo_rel + 1);
    for (long j = lo_rel; j <= hi_rel; ++j) {
      long index = j >= 1 ? kKernelResolution * j - ceil64 : floor64 + kKernelResolution * -j;
      float weight = static_cast<std::size_t>(index) < r.kernel.size()
                         ? r.kernel[static_cast<std::size_t>(index)]
                         : 0.0f;
      phase.total += weight;
      r.weights.push_back(weight);
    }
    slot = static_cast<std::int32_t>(r.phases.size());
    r.phases.push_back(phase);
  }
  return &r.phases[static_cast<std::size_t>(slot)];
}

template <int N>
void sum_lanes(const Tap* taps, float* out) {
  float sums[N] = {};
  std::uint32_t common = taps[0].count;
  for (int l = 1; l < N; ++l) common = std::min(common, taps[l].count);
  for (std::uint32_t j = 0; j < common; ++j) {
    for (int l = 0; l < N; ++l) sums[l] += taps[l].weights[j] * taps[l].input[j];
  }
  for (int l = 0; l < N; ++l) {
    for (std::uint32_t j = common; j < taps[l].count; ++j) {
      sums[l] += taps[l].weights[j] * taps[l].input[j];
    }
    out[l] = taps[l].total != 0 ? sums[l] / taps[l].total : 0.0f;
  }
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
  r.phase_slots.assign(kPhaseSlots, -1);
  r.phases.clear();
  r.weights.clear();
  // Room for every phase of the usual rates, so steady capture never grows these.
  std::size_t width = 2 * static_cast<std::size_t>(lead) + 3;
  r.phases.reserve(192);
  r.weights.reserve(192 * width);
}

void resample(Resampler& r, std::span<const float> input, std::vector<float>& batch) {
  for (float x : input) r.pending.push_back(std::isfinite(x) ? x : 0.0f);
  batch.reserve(
      batch.size() +
      static_cast<std::size_t>(static_cast<double>(input.size()) / std::max(r.step, 0.001)) + 2);

  Tap taps[kLanes];
  while (true) {
    int lanes = 0;
    while (lanes<kLanes&& static_cast<double>(r.pending.size())> r.position + r.half_width) {
      double lo_edge = std::ceil(r.position - r.half_width);
      std::size_t lo = lo_edge > 0 ? static_cast<std::size_t>(lo_edge) : 0;
      auto hi = static_cast<std::size_t>(std::floor(r.position + r.half_width));
      double base = std::floor(r.position);
      double scaled = (r.position - base) * kKernelResolution;
      auto floor64 = static_cast<int>(std::floor(scaled));
      auto ceil64 = static_cast<int>(std::ceil(scaled));
      auto base_index = static_cast<long>(base);
      const Resampler::Phase* phase =
          phase_for(r, static_cast<long>(lo) - base_index, static_cast<long>(hi) - base_index,
                    floor64, ceil64);
      if (phase) {
        taps[lanes++] =
            Tap{r.pending.data() + lo, nullptr, phase->offset, phase->count, phase->total};
      } else {
        // A phase no key covers: sum what the lanes hold so far, then this one directly.
        float results[kLanes];
        for (int l = 0; l < lanes; ++l) {
          taps[l].weights = r.weights.data() + taps[l].offset;
          sum_lanes<1>(&taps[l], &results[l]);
        }
        batch.insert(batch.end(), results, results + lanes);
        lanes = 0;
        batch.push_back(direct_output(r, lo, hi));
      }
      r.position += r.step;
    }
    if (lanes == 0) break;
    for (int l = 0; l < lanes; ++l) taps[l].weights = r.weights.data() + taps[l].offset;
    float results[kLanes];
    if (lanes == kLanes) {
      sum_lanes<kLanes>(taps, results);
    } else {
      for (int l = 0; l < lanes; ++l) sum_lanes<1>(&taps[l], &results[l]);
    }
    batch.insert(batch.end(), results, results + lanes);
  }

  double consumed = std::floor(r.position - r.half_width);
  std::size_t drop = 0;
  if (consumed > 0) {
    drop = std::min(static_cast<std::size_t>(consumed), r.pending.size());
  }
  r.pending.erase(r.pending.begin(), r.pending.begin() + static_cast<std::ptrdiff_t>(drop));
  r.position -= static_cast<double>(drop);
}

}  // namespace recorder
