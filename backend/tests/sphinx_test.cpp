// The recogniser itself, on speech from espeak-ng: the same samples give the same text whatever it
// recognised before and however they arrive, its loading reports progress, and it hears pauses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/live.hpp"
#include "core/speech.hpp"
#include "core/sphinx.hpp"

namespace backend {
namespace {

// The model folder comes from an installed package, so the suite needs it on the machine; without
// it set-up fails at its first assertion.
constexpr const char* kModel = "/usr/share/pocketsphinx/model/en-us";

// Speech at 16 kHz, scaled by `gain`. espeak-ng writes 22,050 samples per second; linear
// interpolation is plenty for a recogniser that listens below 8 kHz.
std::vector<std::int16_t> speech(const std::string& text, double gain = 1) {
  const auto wav = speak(text);
  EXPECT_TRUE(wav) << wav.error();
  if (!wav) return {};
  // The first 44 bytes are skipped as the WAV header, and what follows is read as two bytes per
  // sample.
  std::vector<std::int16_t> in((wav->size() - 44) / 2);
  std::memcpy(in.data(), wav->data() + 44, in.size() * 2);
  // Multiplying before dividing keeps whole-number rounding to one step: 22,050 samples in give
  // exactly 16,000 out.
  std::vector<std::int16_t> out(in.size() * 16000 / 22050);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Output sample 1 lies at 1.378 in the input, so it takes in[1] plus 0.378 of the step to
    // in[2].
    const double at = static_cast<double>(i) * 22050 / 16000;
    const auto j = static_cast<std::size_t>(at);
    // The last input sample has no right neighbour and stands in for it.
    const double next = j + 1 < in.size() ? in[j + 1] : in[j];
    const double v = (in[j] + (next - in[j]) * (at - static_cast<double>(j))) * gain;
    // A gain of 3 can pass the 16-bit range, and converting such a double is undefined, so the
    // clamp comes first.
    out[i] = static_cast<std::int16_t>(std::clamp(v, -32767.0, 32767.0));
  }
  return out;
}

std::vector<std::int16_t> silence(double seconds) {
  return std::vector<std::int16_t>(static_cast<std::size_t>(seconds * 16000), 0);
}

// Runs one whole utterance on a recogniser the caller keeps, so later calls meet whatever state
// earlier ones left. `piece` must be above 0, or the loop never moves on.
Hearing recognise(Recognizer& r, std::span<const std::int16_t> samples, std::size_t piece) {
  auto u = r.start();
  for (std::size_t at = 0; at < samples.size(); at += piece) {
    // The last piece may be short: 2,000 samples in pieces of 800 go in as 800, 800 and 400.
    u->feed(samples.subspan(at, std::min(piece, samples.size() - at)));
    u->heard();  // as the backend asks after each piece
  }
  return u->finish();
}

// The model is loaded once for the suite and shared by its tests, so each test also runs on a
// decoder that others may have used.
class Sphinx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<double> steps;
    // The callback writes to a local vector by reference, so the steps are copied to `progress`
    // before this function returns.
    auto loaded = SphinxRecognizer::load(kModel, [&](double p) { steps.push_back(p); });
    ASSERT_TRUE(loaded) << loaded.error();
    recognizer = new std::shared_ptr<SphinxRecognizer>(*loaded);
    progress = new std::vector<double>(steps);
  }
  static void TearDownTestSuite() {
    // Both pointers are still null if set-up stopped at its assertion, and deleting null does
    // nothing.
    delete recognizer;
    delete progress;
  }
  static std::shared_ptr<SphinxRecognizer>* recognizer;
  static std::vector<double>* progress;
};
std::shared_ptr<SphinxRecognizer>* Sphinx::recognizer = nullptr;
std::vector<double>* Sphinx::progress = nullptr;

TEST_F(Sphinx, LoadingReportsItsProgress) {
  // Loading reports exactly twice: 0 at the start, then a value strictly between 0 and 1. It
  // doesn't report 1 itself.
  ASSERT_EQ(progress->size(), 2u);
  EXPECT_EQ(progress->front(), 0);
  EXPECT_GT(progress->back(), 0);
  EXPECT_LT(progress->back(), 1);
  EXPECT_FALSE(SphinxRecognizer::load("/nonexistent"));
}

TEST_F(Sphinx, TheSameSamplesGiveTheSameTextWhateverCameBeforeAndHoweverTheyArrive) {
  Recognizer& r = **recognizer;
  const auto first = speech("please send the report to the whole team today");
  const auto quiet = speech("the weather is nice and warm this morning", 0.1);
  const auto loud = speech("we should meet at the office next week to talk about the budget", 3);
  const std::string fresh = recognise(r, first, 800).text;
  // Without this check, a recogniser that heard nothing would pass the comparisons below with
  // empty texts.
  EXPECT_FALSE(fresh.empty());
  // Speech at a tenth and at three times the usual level comes between, so levels carried over
  // from one utterance to the next would change the repeat.
  recognise(r, quiet, 800);
  recognise(r, loud, 800);
  EXPECT_EQ(recognise(r, first, 800).text, fresh);
  // In pieces that never line up with the recogniser's blocks.
  EXPECT_EQ(recognise(r, first, 1337).text, fresh);
}

TEST_F(Sphinx, ItHearsTheWordsAndALongPauseBetweenThem) {
  std::vector<std::int16_t> samples = speech("we should go");
  const auto pause = silence(3);
  const auto more = speech("to the office now");
  samples.insert(samples.end(), pause.begin(), pause.end());
  samples.insert(samples.end(), more.begin(), more.end());
  const Hearing h = recognise(**recognizer, samples, 800);
  EXPECT_GE(h.words.size(), 3u) << h.text;
  for (std::size_t i = 1; i < h.words.size(); ++i) {
    // Words must come in time order; an overlap of up to 10 ms between neighbours is accepted.
    EXPECT_LE(h.words[i - 1].endMs, h.words[i].startMs + 10) << h.text;
  }
  // Finds the first neighbouring pair at least 2 s apart. The inserted silence is 3 s, which
  // leaves a second for word edges that reach into it.
  const auto gap =
      std::adjacent_find(h.words.begin(), h.words.end(),
                         [](const auto& a, const auto& b) { return b.startMs - a.endMs >= 2000; });
  EXPECT_NE(gap, h.words.end()) << "no word follows the pause 2 s or more later: " << h.text;
  const auto longPauses = std::count_if(h.pauses.begin(), h.pauses.end(),
                                        [](const Pause& p) { return p.lengthMs >= kLongPauseMs; });
  EXPECT_EQ(longPauses, 1) << h.text;
  // 16 samples make a millisecond, so 80,000 samples should be reported as 5,000 ms, give or take
  // 50.
  EXPECT_NEAR(static_cast<double>(h.audioMs), static_cast<double>(samples.size()) / 16, 50);
}

}  // namespace
}  // namespace backend
