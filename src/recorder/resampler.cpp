#include "recorder/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace recorder {
namespace {

constexpr double kCutoffFactor = 0.9;
constexpr double kHalfWidthFactor = 16.0;
constexpr int kLanes = 16;  // outputs summed side by side to hide the latency of in-order sums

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

// floor and ceil of values well inside the 64-bit range, without a library call (the baseline
// x86-64 instruction set has no rounding instruction).
double floor_of(double x) {
  auto t = static_cast<double>(static_cast<std::int64_t>(x));
  return t > x ? t - 1 : t;
}

double ceil_of(double x) {
  auto t = static_cast<double>(static_cast<std::int64_t>(x));
  return t < x ? t + 1 : t;
}

// For an integral step: row u holds pending[u], pending[u + S], pending[u + 2S], pending[u + 3S],
// which are what four consecutive outputs of one phase read at the same tap.
struct StrideRows {
  const float* base = nullptr;  // pending
  const float* rows = nullptr;
  std::size_t count = 0;
  std::size_t stride = 0;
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

// One output's weighted sum, in order.
void sum_one(const Tap& tap, float* out) {
  float sum = 0;
  for (std::uint32_t j = 0; j < tap.count; ++j) sum += tap.weights[j] * tap.input[j];
  *out = tap.total != 0 ? sum / tap.total : 0.0f;
}

// Eight outputs side by side, one per vector lane, in two groups of four whose additions overlap:
// each lane adds its products in the same order as `sum_one`, and vector products and sums round
// exactly as scalar ones, so the results match bit for bit.
void sum_eight(const Tap* taps, float* out) {
  std::uint32_t common = taps[0].count;
  for (int l = 1; l < 8; ++l) common = std::min(common, taps[l].count);
  float sums[8];
#if defined(__SSE2__)
  const float *a0 = taps[0].input, *a1 = taps[1].input, *a2 = taps[2].input, *a3 = taps[3].input;
  const float *b0 = taps[4].input, *b1 = taps[5].input, *b2 = taps[6].input, *b3 = taps[7].input;
  __m128 acc_a = _mm_setzero_ps();
  __m128 acc_b = _mm_setzero_ps();
  bool one_phase = true;
  for (int l = 1; l < 8; ++l) one_phase = one_phase && taps[l].weights == taps[0].weights;
  if (one_phase) {  // an integral step: every output uses the same weights
    const float* w = taps[0].weights;
    for (std::uint32_t j = 0; j < common; ++j) {
      __m128 weight = _mm_set1_ps(w[j]);
      acc_a = _mm_add_ps(acc_a, _mm_mul_ps(weight, _mm_set_ps(a3[j], a2[j], a1[j], a0[j])));
      acc_b = _mm_add_ps(acc_b, _mm_mul_ps(weight, _mm_set_ps(b3[j], b2[j], b1[j], b0[j])));
    }
  } else {
    const float *v0 = taps[0].weights, *v1 = taps[1].weights, *v2 = taps[2].weights,
                *v3 = taps[3].weights;
    const float *u0 = taps[4].weights, *u1 = taps[5].weights, *u2 = taps[6].weights,
                *u3 = taps[7].weights;
    for (std::uint32_t j = 0; j < common; ++j) {
      acc_a = _mm_add_ps(acc_a, _mm_mul_ps(_mm_set_ps(v3[j], v2[j], v1[j], v0[j]),
                                           _mm_set_ps(a3[j], a2[j], a1[j], a0[j])));
      acc_b = _mm_add_ps(acc_b, _mm_mul_ps(_mm_set_ps(u3[j], u2[j], u1[j], u0[j]),
                                           _mm_set_ps(b3[j], b2[j], b1[j], b0[j])));
    }
  }
  _mm_storeu_ps(sums, acc_a);
  _mm_storeu_ps(sums + 4, acc_b);
#else
  for (int l = 0; l < 8; ++l) sums[l] = 0;
  for (std::uint32_t j = 0; j < common; ++j) {
    for (int l = 0; l < 8; ++l) sums[l] += taps[l].weights[j] * taps[l].input[j];
  }
#endif
  for (int l = 0; l < 8; ++l) {
    for (std::uint32_t j = common; j < taps[l].count; ++j) {
      sums[l] += taps[l].weights[j] * taps[l].input[j];
    }
    out[l] = taps[l].total != 0 ? sums[l] / taps[l].total : 0.0f;
  }
}

// Sixteen outputs of one phase, S input samples apart, summed from the prepared rows: one load
// per tap for four outputs, and four groups whose additions overlap. False when the lanes do not
// have that shape; nothing is written then.
bool sum_sixteen_strided(const Tap* taps, float* out, const StrideRows& strided) {
#if defined(__SSE2__)
  if (strided.stride == 0) return false;
  const float* w = taps[0].weights;
  std::uint32_t common = taps[0].count;
  for (int l = 1; l < 16; ++l) {
    if (taps[l].weights != w ||
        taps[l].input != taps[0].input + strided.stride * static_cast<std::size_t>(l)) {
      return false;
    }
    common = std::min(common, taps[l].count);
  }
  auto first_row = static_cast<std::size_t>(taps[0].input - strided.base);
  if (common == 0 || first_row + 12 * strided.stride + common > strided.count) return false;
  const float* rows0 = strided.rows + 4 * first_row;
  const float* rows1 = rows0 + 16 * strided.stride;
  const float* rows2 = rows1 + 16 * strided.stride;
  const float* rows3 = rows2 + 16 * strided.stride;
  __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps(), acc2 = _mm_setzero_ps(),
         acc3 = _mm_setzero_ps();
  for (std::uint32_t j = 0; j < common; ++j) {
    __m128 weight = _mm_set1_ps(w[j]);
    acc0 = _mm_add_ps(acc0, _mm_mul_ps(weight, _mm_loadu_ps(rows0 + 4 * j)));
    acc1 = _mm_add_ps(acc1, _mm_mul_ps(weight, _mm_loadu_ps(rows1 + 4 * j)));
    acc2 = _mm_add_ps(acc2, _mm_mul_ps(weight, _mm_loadu_ps(rows2 + 4 * j)));
    acc3 = _mm_add_ps(acc3, _mm_mul_ps(weight, _mm_loadu_ps(rows3 + 4 * j)));
  }
  float sums[16];
  _mm_storeu_ps(sums, acc0);
  _mm_storeu_ps(sums + 4, acc1);
  _mm_storeu_ps(sums + 8, acc2);
  _mm_storeu_ps(sums + 12, acc3);
  for (int l = 0; l < 16; ++l) {
    for (std::uint32_t j = common; j < taps[l].count; ++j) {
      sums[l] += taps[l].weights[j] * taps[l].input[j];
    }
    out[l] = taps[l].total != 0 ? sums[l] / taps[l].total : 0.0f;
  }
  return true;
#else
  (void)taps, (void)out, (void)strided;
  return false;
#endif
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
  r.stride = r.step >= 1 && r.step == std::floor(r.step) && r.step <= 64
                 ? static_cast<std::size_t>(r.step)
                 : 0;
  r.strided.clear();
  r.strided.reserve(4 * 16384);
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

  StrideRows strided;
  if (r.stride != 0 && r.pending.size() > 3 * r.stride) {
    std::size_t count = r.pending.size() - 3 * r.stride;
    r.strided.resize(4 * count);
    for (std::size_t u = 0; u < count; ++u) {
      for (std::size_t l = 0; l < 4; ++l) r.strided[4 * u + l] = r.pending[u + l * r.stride];
    }
    strided = StrideRows{r.pending.data(), r.strided.data(), count, r.stride};
  }

  auto more = [&] { return static_cast<double>(r.pending.size()) > r.position + r.half_width; };
  Tap taps[kLanes];
  while (true) {
    int lanes = 0;
    while (lanes < kLanes && more()) {
      double lo_edge = ceil_of(r.position - r.half_width);
      std::size_t lo = lo_edge > 0 ? static_cast<std::size_t>(lo_edge) : 0;
      auto hi = static_cast<std::size_t>(floor_of(r.position + r.half_width));
      double base = floor_of(r.position);
      double scaled = (r.position - base) * kKernelResolution;
      auto floor64 = static_cast<int>(floor_of(scaled));
      auto ceil64 = static_cast<int>(ceil_of(scaled));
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
          sum_one(taps[l], &results[l]);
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
    int l = 0;
    if (lanes == kLanes && sum_sixteen_strided(taps, results, strided)) l = kLanes;
    for (; l + 8 <= lanes; l += 8) sum_eight(taps + l, results + l);
    for (; l < lanes; ++l) sum_one(taps[l], &results[l]);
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
