// Resampling to 16 kHz: our windowed-sinc resampler against soxr (HQ), libsamplerate (sinc medium)
// and speexdsp (quality 5) on the same input in 10 ms buffers, as time per output sample and as a
// ratio; the stop-band rejection of each at 10 kHz; and the allocations of the full capture
// callback.
#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "lib/goal.hpp"
#include "recorder/pipeline.hpp"
#include "recorder/resampler.hpp"

namespace {

// Counts calls of the replaced operator new below. Relaxed order is enough, as the counter guards
// no other data and just differences of it are used.
std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Replaces the global operator for the whole program; the default array form forwards to it and is
// counted too. A size of 0 asks malloc for 1 byte, because malloc(0) may return null while
// operator new must not.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Both forms of delete have to be replaced along with new, so that memory from malloc goes back
// through free.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

constexpr double kGoalVersusSoxr = 1.5;

// Resamples a whole signal fed in buffers of `chunk` samples; returns the output.
using Converter = std::function<std::vector<float>(const std::vector<float>&, std::size_t)>;

// Builds a fresh resampler per call, so its setup is part of the measured time, as creating the
// state is for the three libraries. None of the four runners drains the filter's tail at the end;
// time_per_output divides by the samples that really came out.
std::vector<float> run_ours(double rate, const std::vector<float>& input, std::size_t chunk) {
  recorder::Resampler r;
  recorder::setup_resampler(r, rate);
  std::vector<float> out, batch;
  // Half the input is ample: at 44.1 kHz 16000 / 44100 is about 0.36 output samples per input
  // sample.
  out.reserve(input.size() / 2);
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    // The last buffer may be shorter than `chunk`; subspan needs the exact length.
    std::size_t n = std::min(chunk, input.size() - at);
    batch.clear();
    recorder::resample(r, std::span(input).subspan(at, n), batch);
    out.insert(out.end(), batch.begin(), batch.end());
  }
  return out;
}

std::vector<float> run_soxr(double rate, const std::vector<float>& input, std::size_t chunk) {
  soxr_error_t error = nullptr;
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_t soxr = soxr_create(rate, 16000, 1, &error, &io, &quality, nullptr);
  std::vector<float> out, batch(chunk);
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    std::size_t n = std::min(chunk, input.size() - at), used = 0, made = 0;
    // `made` tells how much of `batch` is valid. It can be 0 for the first buffers, while the
    // filter is still filling.
    soxr_process(soxr, input.data() + at, n, &used, batch.data(), batch.size(), &made);
    out.insert(out.end(), batch.begin(), batch.begin() + static_cast<long>(made));
  }
  soxr_delete(soxr);
  return out;
}

std::vector<float> run_samplerate(double rate, const std::vector<float>& input, std::size_t chunk) {
  int error = 0;
  SRC_STATE* src = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
  std::vector<float> out, batch(chunk);
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    std::size_t n = std::min(chunk, input.size() - at);
    // Zero-initialised, so end_of_input stays 0 and the library expects more input after each
    // buffer.
    SRC_DATA data{};
    data.data_in = input.data() + at;
    data.input_frames = static_cast<long>(n);
    data.data_out = batch.data();
    data.output_frames = static_cast<long>(batch.size());
    // libsamplerate wants output rate over input rate: 16000 / 48000 = 1/3, which turns 480
    // samples into about 160.
    data.src_ratio = 16000 / rate;
    src_process(src, &data);
    out.insert(out.end(), batch.begin(), batch.begin() + data.output_frames_gen);
  }
  src_delete(src);
  return out;
}

std::vector<float> run_speex(double rate, const std::vector<float>& input, std::size_t chunk) {
  int error = 0;
  SpeexResamplerState* speex =
      speex_resampler_init(1, static_cast<spx_uint32_t>(rate), 16000, 5, &error);
  // Drops the zeros that the filter's delay would otherwise put at the start of the output.
  speex_resampler_skip_zeros(speex);
  std::vector<float> out, batch(chunk);
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    auto in_len = static_cast<spx_uint32_t>(std::min(chunk, input.size() - at));
    auto out_len = static_cast<spx_uint32_t>(batch.size());
    // Both lengths go in as capacities and come back as the samples consumed and produced, so
    // out_len is the valid part of `batch` afterwards.
    speex_resampler_process_float(speex, 0, input.data() + at, &in_len, batch.data(), &out_len);
    out.insert(out.end(), batch.begin(), batch.begin() + out_len);
  }
  speex_resampler_destroy(speex);
  return out;
}

// Best of several runs, in nanoseconds per output sample.
double time_per_output(const Converter& convert, const std::vector<float>& input,
                       std::size_t chunk) {
  double best = 1e300;
  for (int round = 0; round < 7; ++round) {
    auto start = std::chrono::steady_clock::now();
    std::vector<float> out = convert(input, chunk);
    double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    // The fastest of seven rounds is the one least disturbed by the rest of the machine. Dividing
    // by the output count puts both input rates on one scale; the lower bound of 1 avoids a
    // division by zero for a converter that returns nothing.
    best = std::min(best, ns / static_cast<double>(std::max<std::size_t>(out.size(), 1)));
  }
  return best;
}

// Output level of a 10 kHz tone (which must not survive at 16 kHz), relative to the input's.
double rejection_db(const Converter& convert, double rate) {
  // Two seconds of tone. At 16 kHz output nothing above 8 kHz can be represented, so whatever a
  // filter lets through of the 10 kHz folds down to 16 - 10 = 6 kHz and shows up as output power.
  auto n = static_cast<std::size_t>(rate * 2);
  std::vector<float> tone(n);
  for (std::size_t i = 0; i < n; ++i) {
    tone[i] = static_cast<float>(
        0.5 * std::sin(2 * std::numbers::pi * 10000 * static_cast<double>(i) / rate));
  }
  std::vector<float> out = convert(tone, static_cast<std::size_t>(rate / 100));
  double power = 0;
  // The middle half: of about 32000 output samples, those from 8000 up to 24000.
  std::size_t from = out.size() / 4, to = out.size() * 3 / 4;  // away from onsets and flushes
  for (std::size_t i = from; i < to; ++i) power += double(out[i]) * out[i];
  double rms = std::sqrt(power / static_cast<double>(to - from));
  // The tone's own level is 0.5 / sqrt(2), about 0.354, so an output rms of 0.000354 gives -60 dB;
  // more negative is better. The floor of 1e-12 keeps the logarithm finite for a silent output and
  // limits the result to about -231 dB.
  return 20 * std::log10(std::max(rms, 1e-12) / (0.5 / std::sqrt(2.0)));
}

// Takes the place of the UI end of the pipeline: frames are dropped on arrival and counted, and
// `true` reports each as delivered.
class DiscardingChannel : public shell::UiChannel {
 public:
  bool send(shell::Bytes) override {
    ++frames;
    return true;
  }
  std::uint64_t frames = 0;
};

// Allocations of the capture callback (conversion, mix-down, resampling, framing) per buffer once
// it has warmed up, for 10 ms stereo i16 buffers at 48 kHz.
void report_callback_allocations() {
  auto shared = std::make_shared<recorder::RecorderShared>();
  recorder::setup_resampler(shared->resampler, 48000);
  // Kept under its own type, since `frames` cannot be read through the UiChannel pointer in
  // `shared`.
  auto channel = std::make_shared<DiscardingChannel>();
  shared->channel = channel;
  auto callback = *recorder::make_capture_callback(audio::SampleFormat::i16, shared, 2, 48000);
  // 10 ms at 48 kHz are 480 frames of 2 channels, so 960 interleaved samples.
  std::vector<std::int16_t> buffer(960);
  std::mt19937 random(1);
  // Maps to -10000 to 9999. The subtraction wraps in unsigned arithmetic, and the cast to 16 bits
  // brings the negative values back.
  for (auto& x : buffer) x = static_cast<std::int16_t>(random() % 20000 - 10000);
  audio::CaptureBuffer capture{buffer.data(), buffer.size(), {}};
  // 200 buffers are 2 s of audio, time for the pipeline's reused buffers to reach their final
  // size, so that the count below shows the steady state.
  for (int i = 0; i < 200; ++i) callback(capture);
  std::uint64_t frames_before = channel->frames;
  std::uint64_t before = allocations.load();
  const int buffers = 10000;
  for (int i = 0; i < buffers; ++i) callback(capture);
  // Read before printf, so that nothing the report itself might allocate is counted.
  std::uint64_t made = allocations.load() - before;
  std::uint64_t frames = channel->frames - frames_before;
  std::printf(
      "capture callback, 48 kHz stereo i16, 10 ms buffers: %.3f allocations per buffer "
      "after warm-up, %.3f of them frames (%llu frames)\n",
      static_cast<double>(made) / buffers, static_cast<double>(frames) / buffers,
      static_cast<unsigned long long>(frames));
}

}  // namespace

int main() {
  // A fixed seed, so every run of the bench resamples the same noise.
  std::mt19937 random(42);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  // All three runners share one signature, so a plain function pointer is enough to list them in a
  // table.
  struct Reference {
    const char* name;
    std::vector<float> (*run)(double, const std::vector<float>&, std::size_t);
  };
  const Reference references[] = {{"soxr HQ", run_soxr},
                                  {"libsamplerate sinc medium", run_samplerate},
                                  {"speexdsp q5", run_speex}};

  for (double rate : {44100.0, 48000.0}) {
    std::vector<float> input(static_cast<std::size_t>(rate * 20));
    for (float& x : input) x = noise(random);
    // 10 ms of input: 441 samples at 44.1 kHz, 480 at 48 kHz.
    auto chunk = static_cast<std::size_t>(rate / 100);
    Converter ours = [rate](const std::vector<float>& in, std::size_t c) {
      return run_ours(rate, in, c);
    };
    double ours_ns = time_per_output(ours, input, chunk);
    std::printf("%.1f kHz -> 16 kHz, 10 ms buffers\n", rate / 1000);
    std::printf("  %-28s %8.1f ns per output sample, 10 kHz rejection %7.1f dB\n",
                "ours (windowed sinc)", ours_ns, rejection_db(ours, rate));
    for (const Reference& reference : references) {
      Converter theirs = [rate, run = reference.run](const std::vector<float>& in, std::size_t c) {
        return run(rate, in, c);
      };
      double ns = time_per_output(theirs, input, chunk);
      std::printf(
          "  %-28s %8.1f ns per output sample, 10 kHz rejection %7.1f dB; ours / it = %.2f\n",
          reference.name, ns, rejection_db(theirs, rate), ours_ns / ns);
      // The goal applies to soxr alone, recognised by being the first entry, so soxr has to stay
      // at the head of the table. A ratio above 1 means ours is slower: 30 ns against 20 ns gives
      // 1.5 and still meets the goal.
      if (&reference == &references[0]) {
        std::printf("  goal: ours at most %.1fx soxr HQ\n", kGoalVersusSoxr);
        bench::mark_goal(ours_ns / ns <= kGoalVersusSoxr);
      }
    }
  }
  report_callback_allocations();
  return 0;
}
