/*
 * Checks the audio path from raw device samples to encoded frames: format conversion, mixing to
 * mono, resampling to 16 kHz, and the per-buffer step that trims, mutes and batches the result.
 * The resampler is compared with a slow second implementation and with ideal sines; later tests
 * feed tone buffers stamped with chosen capture instants, so none has to wait for real time. Many
 * expected counts rest on the filter's look-ahead: at 48 kHz the first 480-sample buffer yields
 * 144 outputs and a later one 160. Resampler state carries over between buffers, so the order of
 * feeds matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "recorder/pipeline.hpp"
#include "recorder/resampler.hpp"
#include "recorder/test_support.hpp"

namespace recorder {
namespace {

using recorder_test::RecordingChannel;
using recorder_test::sine;
using recorder_test::tone_amplitude;
using namespace std::chrono_literals;

// The resampler written straight from its definition, one output at a time, as the reference
// for the table-driven one.
struct Reference {
  // `pending` is the input the filter still needs, led at first by zeros. `kernel` is one half of
  // a symmetric filter, with 64 entries per input sample of distance.
  std::vector<float> pending, kernel;
  // All three are measured in input samples. `position` is the centre of the next output as an
  // index into `pending`, so it must shift whenever samples are dropped from the front.
  double step = 0, position = 0, half_width = 0;

  explicit Reference(double rate) {
    step = rate / 16000;
    // Above 16 kHz the filter widens and its cutoff falls by the same factor; below, both stay
    // put. 48 kHz gives m = 3, cutoff 0.3 and half-width 48, while 8 kHz gives m = 1, cutoff 0.9
    // and half-width 16.
    double m = std::max(step, 1.0);
    double cutoff = 0.9 / m;
    half_width = 16 * m;
    // The loop includes n, so the table has 64 · half_width + 2 entries, rounded down: 3,074 at 48
    // kHz. The extra entry lies just past the half-width.
    auto n = static_cast<std::size_t>(64 * half_width) + 1;
    for (std::size_t i = 0; i <= n; ++i) {
      double x = static_cast<double>(i) / 64;
      // At x = 0 the sinc is 0/0, so its limit of 1 is put in by hand.
      double s =
          x == 0 ? 1 : std::sin(std::numbers::pi * cutoff * x) / (std::numbers::pi * cutoff * x);
      // The clamp holds u at pi for the entry past the edge, where the window is 0.42 - 0.5 + 0.08
      // = 0; without it the window would rise again.
      double u = std::min(x / half_width, 1.0) * std::numbers::pi;
      kernel.push_back(static_cast<float>((0.42 + 0.5 * std::cos(u) + 0.08 * std::cos(2 * u)) * s));
    }
    // These zeros stand for silence before the first sample and place output 0 exactly on that
    // sample, so the output has no delay against the input.
    pending.assign(static_cast<std::size_t>(std::ceil(half_width)), 0.0f);
    position = std::ceil(half_width);
  }

  // Appends the input, then emits outputs for as long as the right half of the filter is covered;
  // what is left over waits in `pending` for the next call.
  void run(std::span<const float> input, std::vector<float>& out) {
    for (float x : input) pending.push_back(std::isfinite(x) ? x : 0.0f);
    // The strict comparison keeps hi, the floor of the same sum, a valid index. With 480 samples
    // at 48 kHz the size is 528, so 528 > 96 + 3k holds for k = 0 to 143: 144 outputs.
    while (static_cast<double>(pending.size()) > position + half_width) {
      auto lo = static_cast<std::size_t>(std::max(std::ceil(position - half_width), 0.0));
      auto hi = static_cast<std::size_t>(std::floor(position + half_width));
      // Dividing by the sum of the weights used keeps a constant input at its level wherever
      // `position` falls between samples.
      float sum = 0, total = 0;
      for (std::size_t k = lo; k <= hi; ++k) {
        // The distance is cut down to a whole 1/64 of a sample, not interpolated. This is exact
        // for steps such as 3 or 0.5 and costs accuracy at 44.1 kHz.
        auto index = static_cast<std::size_t>(std::abs(static_cast<double>(k) - position) * 64);
        float w = index < kernel.size() ? kernel[index] : 0.0f;
        total += w;
        sum += w * pending[k];
      }
      out.push_back(total != 0 ? sum / total : 0.0f);
      position += step;
    }
    // Drops only whole samples left of the next output's filter span. The clamp guards both ends:
    // nothing to drop yet, or a position beyond the buffered input.
    auto d = static_cast<std::size_t>(
        std::clamp(std::floor(position - half_width), 0.0, static_cast<double>(pending.size())));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(d));
    position -= static_cast<double>(d);
  }
};

// A fixed seed makes a run repeatable, so a failure can be reproduced.
std::vector<float> white_noise(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> samples(count);
  for (float& x : samples) x = value(random);
  return samples;
}

// Feeds `input` in buffers of the given sizes (repeated) and returns every output sample.
std::vector<float> resample_all(double rate, const std::vector<float>& input,
                                const std::vector<std::size_t>& sizes) {
  // One resampler serves the whole input, so its state crosses the buffer borders. `sizes` needs
  // at least one nonzero entry, because the loop advances by nothing else; the last buffer is cut
  // to what remains.
  Resampler r;
  setup_resampler(r, rate);
  std::vector<float> out;
  std::size_t at = 0;
  for (std::size_t i = 0; at < input.size(); ++i) {
    std::size_t n = std::min(sizes[i % sizes.size()], input.size() - at);
    resample(r, std::span(input).subspan(at, n), out);
    at += n;
  }
  return out;
}

// Takes a ratio of amplitudes, not powers: 0.5 gives about -6.02 dB.
double decibels(double ratio) {
  return 20 * std::log10(ratio);
}

TEST(SampleConversion, EveryFormatMapsToItsFloat) {
  struct Row {
    const char* name;
    float got;
    float want;
  };
  // Integers are divided by half their range, so the minimum reaches -1 exactly and the maximum
  // falls one step short: u8 255 gives 127/128. For i32 that step is too fine for a float, and the
  // result rounds to 1.
  const Row rows[] = {
      {"u8 128", FormatU8::convert(128), 0.0f},
      {"u8 0", FormatU8::convert(0), -1.0f},
      {"u8 255", FormatU8::convert(255), 0.9921875f},
      {"u16 0", FormatU16::convert(0), -1.0f},
      {"u16 32768", FormatU16::convert(32768), 0.0f},
      {"u16 65535", FormatU16::convert(65535), 32767.0f / 32768.0f},
      {"i16 -32768", FormatI16::convert(-32768), -1.0f},
      {"i16 16384", FormatI16::convert(16384), 0.5f},
      {"i24 -8388608", FormatI24::convert(-8388608), -1.0f},
      {"i24 8388607", FormatI24::convert(8388607), 8388607.0f / 8388608.0f},
      {"i24 -1", FormatI24::convert(-1), -0x1p-23f},
      {"i32 min", FormatI32::convert(INT32_MIN), -1.0f},
      {"i32 max rounds to 1", FormatI32::convert(INT32_MAX), 1.0f},
      {"i32 1<<30", FormatI32::convert(1 << 30), 0.5f},
      {"f32", FormatF32::convert(-0.375f), -0.375f},
      {"f64 rounds", FormatF64::convert(0.1), 0.1f},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.want) << row.name;
}

TEST(SampleConversion, ReadsLittleEndianFromAnyAlignment) {
  // The 0xAA byte must not be read. Big-endian reading would turn 0x4000 into 0x0040 and give
  // 64/32768 instead of 0.5.
  const std::uint8_t bytes[] = {0xAA, 0x00, 0x40, 0x00, 0xC0};  // i16 0x4000 and 0xC000 at offset 1
  std::vector<float> mono;
  to_mono<FormatI16>(bytes + 1, 2, 1, mono);
  EXPECT_EQ(mono, (std::vector<float>{0.5f, -0.5f}));
}

TEST(MixDown, AveragesUpToTwoChannelsAndTakesTheFirstOfMore) {
  struct Row {
    const char* name;
    std::size_t channels;
    std::vector<float> input;
    std::vector<float> want;
  };
  const Row rows[] = {
      {"mono passes through", 1, {0.25f, -0.5f, 1.0f}, {0.25f, -0.5f, 1.0f}},
      {"opposite stereo cancels", 2, {0.5f, -0.5f, 0.5f, -0.5f}, {0.0f, 0.0f}},
      {"stereo averages", 2, {1.0f, 0.5f, -1.0f, 0.0f}, {0.75f, -0.5f}},
      {"short stereo tail is divided by two", 2, {0.5f, 0.5f, 0.5f}, {0.5f, 0.25f}},
      {"four channels keep the first", 4, {0.1f, 0.9f, 0.9f, 0.9f, -0.2f, 1, 1, 1}, {0.1f, -0.2f}},
      {"three channels with a short tail", 3, {0.3f, 1, 1, -0.4f}, {0.3f, -0.4f}},
  };
  for (const Row& row : rows) {
    std::vector<float> mono;
    // The count is in samples over all channels, not in frames, which is why a short tail can
    // occur at all.
    to_mono<FormatF32>(row.input.data(), row.input.size(), row.channels, mono);
    EXPECT_EQ(mono, row.want) << row.name;
  }
}

TEST(Resampler, SetUpForEachRate) {
  struct Row {
    double rate;
    double step;
    double half_width;
    std::size_t entries;
    std::size_t leading_zeros;
  };
  // With a step of 2.75625 the half-width is 44.1, and the zeros round up to 45 so that the first
  // filter span never begins before the buffer.
  const Row rows[] = {
      {48000, 3, 48, 3074, 48},
      {44100, 2.75625, 44.1, 2824, 45},
      {16000, 1, 16, 1026, 16},
      {8000, 0.5, 16, 1026, 16},
  };
  for (const Row& row : rows) {
    Resampler r;
    setup_resampler(r, row.rate);
    EXPECT_DOUBLE_EQ(r.step, row.step) << row.rate;
    EXPECT_DOUBLE_EQ(r.half_width, row.half_width) << row.rate;
    EXPECT_EQ(r.kernel.size(), row.entries) << row.rate;
    EXPECT_EQ(r.pending, std::vector<float>(row.leading_zeros, 0.0f)) << row.rate;
    EXPECT_EQ(r.position, static_cast<double>(row.leading_zeros)) << row.rate;
    EXPECT_EQ(r.kernel[0], 1.0f);
    EXPECT_NEAR(r.kernel.back(), 0.0f, 1e-6f) << "the window closes at the half-width";
  }
}

TEST(Resampler, AtSixteenKilohertzTheFirstOutputComesWithTheSeventeenthSample) {
  Resampler r;
  setup_resampler(r, 16000);
  std::vector<float> out;
  // 16 zeros and 16 samples make 32, which does not exceed position 16 plus half-width 16; one
  // more sample does.
  std::vector<float> ones(16, 1.0f);
  resample(r, ones, out);
  EXPECT_TRUE(out.empty());
  resample(r, std::vector<float>{1.0f}, out);
  EXPECT_EQ(out.size(), 1u);
}

// The polyphase sums may round differently from the in-order definition, but never by more than
// the rounding of a sum of that many products can account for.
TEST(Resampler, MatchesTheDirectFormulaWithinRounding) {
  const double rates[] = {8000, 11025, 16000, 22050, 32000, 37800, 44100, 48000, 96000, 192000};
  std::vector<float> input = white_noise(30000, 7);
  // Non-finite samples must count as zero in both implementations; one let through would spoil
  // every output whose filter touches it.
  input[100] = std::numeric_limits<float>::quiet_NaN();
  input[200] = std::numeric_limits<float>::infinity();
  std::mt19937 random(3);
  for (double rate : rates) {
    Reference reference(rate);
    Resampler r;
    setup_resampler(r, rate);
    std::vector<float> want, got;
    std::size_t at = 0;
    while (at < input.size()) {
      // Both sides get the same random splits of 1 to 1,500 samples, so the rounding of their
      // positions stays comparable at fractional steps.
      std::size_t n = std::min<std::size_t>(random() % 1500 + 1, input.size() - at);
      reference.run(std::span(input).subspan(at, n), want);
      resample(r, std::span(input).subspan(at, n), got);
      at += n;
    }
    ASSERT_EQ(got.size(), want.size()) << rate;
    // Each sum runs over at most 2·half_width + 1 products of |x| ≤ 1, so it lies within
    // taps · epsilon · sum|w| of the exact one, and sum|w| stays below twice the weights' total.
    double taps = 2 * 16 * std::max(rate / 16000, 1.0) + 1;
    // At 48 kHz there are 97 taps and the bound is about 4.6e-5.
    double bound = 2 * 2 * taps * std::numeric_limits<float>::epsilon();
    double worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      worst = std::max(worst, std::abs(static_cast<double>(got[i]) - want[i]));
    }
    EXPECT_LE(worst, bound) << rate;
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](float x) { return std::isfinite(x); }));
  }
}

TEST(Resampler, ReproducesASineAtSixteenKilohertz) {
  struct Row {
    double rate;
    double frequency;
    double min_snr_db;
  };
  // The floors are lower at 44.1 kHz because its positions fall between the table's 1/64 steps,
  // while those of the other rates here hit entries exactly.
  const Row rows[] = {
      {48000, 1000, 110}, {48000, 3000, 95}, {16000, 1000, 110},
      {8000, 1000, 100},  {44100, 1000, 55}, {44100, 3000, 45},
  };
  for (const Row& row : rows) {
    auto n = static_cast<std::size_t>(row.rate);  // one second
    std::vector<float> out = resample_all(row.rate, sine(row.frequency, 0.5, row.rate, n), {480});
    ASSERT_GT(out.size(), 15900u);
    double signal = 0, noise = 0;
    // Output i is compared with the sine at i / 16000 s directly, without a delay. The first
    // outputs still mix in the leading zeros and would count as noise.
    for (std::size_t i = 100; i < out.size(); ++i) {  // past the onset
      double ideal =
          0.5 * std::sin(2 * std::numbers::pi * row.frequency * static_cast<double>(i) / 16000);
      signal += ideal * ideal;
      noise += (out[i] - ideal) * (out[i] - ideal);
    }
    EXPECT_GT(10 * std::log10(signal / noise), row.min_snr_db)
        << row.rate << " Hz, " << row.frequency;
  }
}

TEST(Resampler, PassbandIsFlatAndTheStopbandIsRejected) {
  for (double rate : {48000.0, 44100.0}) {
    auto n = static_cast<std::size_t>(rate);
    // These tones lie below the filter's cutoff, which works out at 0.45 · 16000 = 7,200 Hz for
    // both rates.
    for (double frequency : {100.0, 1000.0, 4000.0, 6000.0}) {
      std::vector<float> out = resample_all(rate, sine(frequency, 0.5, rate, n), {441});
      double gain = decibels(tone_amplitude(out, frequency, 16000, 100) / 0.5);
      EXPECT_NEAR(gain, 0.0, 0.1) << rate << " Hz input, tone " << frequency;
    }
    // Above the output's Nyquist frequency everything would alias: it must be filtered out.
    struct Stop {
      double frequency;
      double max_db_48k;
      double max_db_44k;
    };
    for (Stop stop : {Stop{10000, -85, -50}, Stop{12000, -95, -50}, Stop{20000, -95, -50}}) {
      std::vector<float> out = resample_all(rate, sine(stop.frequency, 0.5, rate, n), {441});
      // Total power is measured because a leaking tone would not appear at its own frequency: 10
      // kHz would fold to 6 kHz, and 12 and 20 kHz to 4 kHz.
      double power = 0;
      for (std::size_t i = 100; i < out.size(); ++i) power += double(out[i]) * out[i];
      double rms = std::sqrt(power / static_cast<double>(out.size() - 100));
      double limit = rate == 48000 ? stop.max_db_48k : stop.max_db_44k;
      EXPECT_LT(decibels(rms / (0.5 / std::sqrt(2.0))), limit)
          << rate << " Hz input, tone " << stop.frequency;
    }
  }
}

TEST(Resampler, BufferSizesDoNotChangeTheOutput) {
  std::vector<float> noise = white_noise(48000, 11);
  for (double rate : {48000.0, 16000.0, 8000.0}) {
    // Steps of 3, 1 and 0.5 and their positions are exact in a double, so the outputs must match
    // bit for bit.
    std::vector<float> whole = resample_all(rate, noise, {noise.size()});
    EXPECT_EQ(resample_all(rate, noise, {480}), whole) << rate;
    EXPECT_EQ(resample_all(rate, noise, {17, 1, 333, 1024}), whole) << rate;
  }
  // At 44.1 kHz the position carries rounding that depends on where buffers end: close, not equal.
  std::vector<float> whole = resample_all(44100, noise, {noise.size()});
  std::vector<float> split = resample_all(44100, noise, {441, 17, 1000});
  ASSERT_EQ(split.size(), whole.size());
  float worst = 0;
  for (std::size_t i = 0; i < whole.size(); ++i)
    worst = std::max(worst, std::abs(split[i] - whole[i]));
  // A tiny shift in position can pick a neighbouring table entry, so the tolerance is far wider
  // than float rounding.
  EXPECT_LT(worst, 0.05f);
}

TEST(Frames, LevelIsDecibelsOfTheRmsFlooredAtMinus140) {
  EXPECT_NEAR(frame_level(std::vector<float>(800, 0.0f)), -140.0f, 1e-3f);
  // A full-scale sine has an RMS of 1/√2, hence -3.01 dB.
  EXPECT_NEAR(frame_level(sine(1000, 1.0, 16000, 1600)), -3.0103f, 0.01f);
  EXPECT_NEAR(frame_level(std::vector<float>(800, 0.1f)), -20.0f, 1e-4f);
  EXPECT_NEAR(frame_level({}), -140.0f, 1e-3f) << "no samples counts as silence";
}

TEST(Frames, ByteLayoutIsLittleEndianLevelThenSamples) {
  shell::Bytes bytes = encode_audio_frame(-6.5f, std::vector<float>{1.0f, -0.5f});
  const shell::Bytes want = {0x00, 0x00, 0xD0, 0xC0, 0x00, 0x00,
                             0x80, 0x3F, 0x00, 0x00, 0x00, 0xBF};
  EXPECT_EQ(bytes, want);
  // Four bytes of level and 800 samples of four bytes each make 3,204.
  EXPECT_EQ(encode_audio_frame(0, std::vector<float>(800)).size(), 3204u);
}

// One shared record at 48 kHz with a channel, fed 1 kHz tone buffers at chosen capture instants.
struct Pipeline {
  Pipeline() {
    setup_resampler(shared.resampler, 48000);
    channel = std::make_shared<RecordingChannel>();
  }

  // Until this is called the pipeline is idle, and fed buffers only build up pre-roll.
  void record() {
    shared.channel = channel;
    shared.start_at = t0;
  }

  void feed(Clock::time_point at, std::size_t samples = 480) {
    std::vector<float> tone = sine(1000, 0.5, 48000, samples, phase);
    // Carrying the phase on joins the buffers into one unbroken tone; a jump would add a click and
    // disturb the measured levels.
    phase += 2 * std::numbers::pi * 1000 * static_cast<double>(samples) / 48000;
    process_mic_buffer(shared, tone, at, static_cast<double>(samples) / 48000);
  }

  RecorderShared shared;
  std::shared_ptr<RecordingChannel> channel;
  Clock::time_point t0 = Clock::now();
  double phase = 0.3;
};

class ProcessBuffer : public ::testing::Test {
 protected:
  Pipeline p;
};

TEST(Framing, FramesLeaveOnceEightHundredSamplesWait) {
  struct Row {
    std::size_t buffer;       // input samples per buffer at 48 kHz
    std::size_t first_frame;  // the first batch is short by the look-ahead
    std::size_t frame;        // every later frame
    int buffers_per_frame;
  };
  // 480 samples give 144 + 4 · 160 = 784 after five buffers, still under 800, so the first frame
  // leaves with the sixth at 944. 3,000 samples give 984 at once, then 1,000 per buffer.
  for (Row row : {Row{480, 944, 800, 5}, Row{3000, 984, 1000, 1}}) {
    Pipeline p;
    p.record();
    int buffers = 0;
    std::size_t frames_seen = 0;
    for (int i = 0; i < 40; ++i) {
      p.feed(p.t0 + 10ms * i, row.buffer);
      ++buffers;
      auto frames = p.channel->frames();
      if (frames.size() > frames_seen) {
        frames_seen = frames.size();
        // The first frame is left out because the look-ahead can cost it an extra buffer.
        if (frames_seen > 1) {
          EXPECT_EQ(buffers, row.buffers_per_frame) << row.buffer;
        }
        buffers = 0;
      }
    }
    auto frames = p.channel->frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].samples.size(), row.first_frame) << row.buffer;
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i].samples.size(), row.frame);
    for (const auto& f : frames) EXPECT_NEAR(f.level, -9.03f, 0.1f) << "a 0.5 sine is -9 dB";
    EXPECT_EQ(p.shared.sent_samples, p.channel->total_samples());
  }
}

TEST_F(ProcessBuffer, StartCutsWhatWasCapturedBeforeIt) {
  p.record();
  // The first buffer is 290 ms early, which at 16 kHz means 4,640 samples to drop from a batch of
  // 144. It still passes through the resampler, so the next one yields a full 160.
  p.shared.start_at = p.t0 + 290ms;
  p.feed(p.t0);  // wholly before the start: its drop count (4,640) exceeds its batch
  EXPECT_TRUE(p.shared.out.empty());
  p.feed(p.t0 + 285ms);  // 5 ms early: the first 80 of its 160 samples go
  EXPECT_EQ(p.shared.out.size(), 80u);
  p.feed(p.t0 + 290ms);  // at the start: untouched
  EXPECT_EQ(p.shared.out.size(), 240u);
}

TEST_F(ProcessBuffer, StopCutsTheBufferItFallsInAndEverythingAfter) {
  p.record();
  p.feed(p.t0);
  std::size_t before = p.shared.out.size();
  p.shared.stop_at = p.t0 + 30ms;
  p.feed(p.t0 + 10ms);  // ends before the stop
  EXPECT_FALSE(p.shared.stop_reached);
  EXPECT_EQ(p.shared.out.size(), before + 160);
  p.feed(p.t0 + 25ms);  // the stop falls 5 ms in: 80 samples kept
  EXPECT_TRUE(p.shared.stop_reached);
  EXPECT_EQ(p.shared.out.size(), before + 240);
  p.feed(p.t0 + 35ms);
  EXPECT_TRUE(p.shared.stop_reached);
  EXPECT_EQ(p.shared.out.size(), before + 240);
}

TEST_F(ProcessBuffer, MuteSilencesTheNextSamplesAcrossBuffersAlsoWhileIdle) {
  p.feed(p.t0);  // idle: 144 samples of pre-roll
  p.shared.mute_samples = 300;
  p.feed(p.t0 + 10ms);
  // The 300 muted samples span both buffers: all 160 of the first and 140 of the second.
  p.feed(p.t0 + 20ms);
  EXPECT_EQ(p.shared.mute_samples, 0u);
  ASSERT_EQ(p.shared.out.size(), 144u + 320u);
  auto first_heard =
      std::find_if(p.shared.out.begin() + 144, p.shared.out.end(), [](float x) { return x != 0; });
  EXPECT_EQ(first_heard - p.shared.out.begin(), 144 + 300);
}

TEST_F(ProcessBuffer, IdlePreRollIsCutBackTo4800NeverBelow) {
  std::vector<float> everything;
  std::size_t smallest_after_cut = SIZE_MAX;
  // 250 buffers make 144 + 249 · 160 = 39,984 samples, enough to reach the 16,000 limit more than
  // once.
  for (int i = 0; i < 250; ++i) {
    std::size_t before = p.shared.out.size();
    p.feed(p.t0 + 10ms * i);
    EXPECT_LE(p.shared.out.size(), 16000u);
    if (p.shared.out.size() < before)
      smallest_after_cut = std::min(smallest_after_cut, p.shared.out.size());
  }
  EXPECT_EQ(smallest_after_cut, 4800u);
  EXPECT_TRUE(p.channel->messages().empty());
}

TEST_F(ProcessBuffer, NanInputNeverReachesAFrame) {
  p.record();
  std::vector<float> bad(4800, std::numeric_limits<float>::quiet_NaN());
  bad[7] = std::numeric_limits<float>::infinity();
  process_mic_buffer(p.shared, bad, p.t0, 0.1);
  auto frames = p.channel->frames();
  ASSERT_EQ(frames.size(), 1u);
  // A single zero has the floor level, so the frame must measure as pure silence rather than NaN.
  EXPECT_EQ(frames[0].level, frame_level(std::vector<float>(1)));
  for (float x : frames[0].samples) EXPECT_EQ(x, 0.0f);
}

// Converting a NaN, negative or too large double with a plain cast is undefined behaviour, so
// these inputs need defined results; fractions are cut off, not rounded.
TEST(SaturatingConversion, ClampsToTheUnsignedRange) {
  EXPECT_EQ(saturating_u64(std::numeric_limits<double>::quiet_NaN()), 0u);
  EXPECT_EQ(saturating_u64(-1), 0u);
  EXPECT_EQ(saturating_u64(0.99), 0u);
  EXPECT_EQ(saturating_u64(4000.7), 4000u);
  EXPECT_EQ(saturating_u64(1e30), UINT64_MAX);
  EXPECT_EQ(saturating_u64(std::numeric_limits<double>::infinity()), UINT64_MAX);
}

}  // namespace
}  // namespace recorder
