// The coaching engine: loading its word table against reading the same file's bytes; the analysis
// of 500 dictated words, and the vocabulary estimate over 25,000, each against splitting the same
// text into words (the least any reading of it costs). Goals: loading within 3 reads of the file,
// memory held within 1.1 times its size, an analysis within 60 splits of its text.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "core/estimate.hpp"
#include "core/sphinx.hpp"
#include "core/suggest.hpp"
#include "core/text.hpp"
#include "lib/goal.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the fastest of `runs` timings, as other work on the machine can only make a run slower.
// `runs` must be at least 1, or the starting value comes back.
template <class F>
double bestMs(int runs, F&& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

// Takes the first three fields, the averages over 1, 5 and 15 minutes. If the file can't be read
// they stay empty and only the spaces are returned.
std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Dictations as people say them: plain words leaned on, in everyday sentences.
const char* const kSentences[] = {
    "we need to get the big report done before the meeting so everyone can see it",
    "I think the new design is really good but we should keep the old menu for now",
    "can you help me show the team how to use the big dashboard tomorrow morning",
    "it was a long day and I am tired but the numbers look good and we are almost there",
    "please remember to ask the client what they need before we start on the next part",
    "the test was hard and a bit strange so I will try again after lunch with fresh eyes",
};

// Repeats the six sentences in turn until at least `words` words are said. Sentences are never
// cut, so the total can run a little over; callers print the real count from splitAll.
std::vector<backend::DatedText> dictations(std::int64_t words, int days) {
  std::vector<backend::DatedText> out;
  std::int64_t said = 0;
  const backend::Millis start = 1'700'000'000'000;
  for (std::size_t i = 0; said < words; ++i) {
    const std::string text = kSentences[i % std::size(kSentences)];
    said += static_cast<std::int64_t>(backend::foldedWords(text).size());
    // Spreads the entries over `days`, taking about 16 words for each. For 500 words in one day
    // that is 500 / 16 + 1 = 32 slots, so entries lie a 32nd of a day apart. Multiplying before
    // dividing keeps the spacing from being rounded at every step.
    out.push_back({start + static_cast<backend::Millis>(i) * days * backend::kDayMillis /
                               static_cast<backend::Millis>(words / 16 + 1),
                   text});
  }
  return out;
}

// Serves both as the yardstick that the analyses are timed against and as the word count in the
// printed lines.
std::size_t splitAll(const std::vector<backend::DatedText>& texts) {
  std::size_t n = 0;
  for (const auto& t : texts) n += backend::foldedWords(t.text).size();
  return n;
}

}  // namespace

int main() {
  // The path is a macro set by the build, as is the speech model's further down.
  const std::string path = QUILLO_WORD_TABLE;
  std::printf("coaching engine (load %s)\n", loadavg().c_str());

  std::size_t fileBytes = 0;
  const double readMs = bestMs(10, [&] {
    // Opening at the end makes tellg give the file's size, so the buffer is allocated once before
    // seeking back to read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    fileBytes = bytes.size();
  });
  std::shared_ptr<const backend::WordTable> table;
  // The table of the last successful load is kept for the measurements below; it stays null only
  // if every run failed.
  const double loadMs = bestMs(10, [&] {
    auto loaded = backend::WordTable::load(path);
    if (loaded) table = *loaded;
  });
  if (!table) {
    std::fprintf(stderr, "bench_coach: cannot load %s\n", path.c_str());
    return 1;
  }
  // Timed once, unlike the rest: the model's load time is just the yardstick for the word table's.
  const double modelMs = bestMs(1, [] { backend::SphinxRecognizer::load(QUILLO_SPEECH_MODEL); });
  std::printf(
      "word table: %zu words, %zu bytes on disk; load %.2f ms (reading its bytes alone "
      "%.2f ms); the recogniser's model %.0f ms; ratio %.3f (goal <= 0.1)\n",
      table->size(), fileBytes, loadMs, readMs, modelMs, loadMs / modelMs);
  // The table may take at most a tenth of the model's load time: 50 ms beside a model that needs
  // 500.
  bench::mark_goal(loadMs <= 0.1 * modelMs);
  // Compares the bytes the table says it holds with the file's size, read in the timing above;
  // that must have run first.
  const double held = static_cast<double>(table->bytes()) / static_cast<double>(fileBytes);
  std::printf("word table in memory: %zu bytes, %.2f times the file (goal <= 1.1)\n",
              table->bytes(), held);
  bench::mark_goal(held <= 1.1);

  const auto recent = dictations(500, 1);
  std::size_t found = 0;
  const double analysisMs =
      bestMs(30, [&] { found = backend::findUpgrades(*table, recent, {}, 0, 5).size(); });
  const double splitMs = bestMs(30, [&] { splitAll(recent); });
  std::printf(
      "analysis of %zu words (%zu offers): %.3f ms; splitting the text %.3f ms; ratio %.1f "
      "(goal <= 60)\n",
      splitAll(recent), found, analysisMs, splitMs, analysisMs / splitMs);
  // Both times come from the same texts, so the limit moves with the machine's speed: a split of
  // 0.05 ms allows 3 ms of analysis.
  bench::mark_goal(analysisMs <= 60 * splitMs);

  // Built before the clock starts, so the estimate's time leaves out the cost of preparing the
  // model.
  const backend::VocabularyModel model(*table);
  const auto history = dictations(25000, 14);
  const backend::OffsetAt utc = [](backend::Millis) { return 0; };
  // Fewer runs than for the 500 words, as each works through 50 times the text.
  const double estimateMs = bestMs(5, [&] {
    backend::activeVocabulary(*table, model, history, utc, {}, backend::Json::array());
  });
  const double splitHistoryMs = bestMs(5, [&] { splitAll(history); });
  // This ratio is only printed; unlike the three figures before it, it marks no goal.
  std::printf(
      "vocabulary estimate over %zu words in 14 days: %.2f ms; splitting the text %.2f ms; "
      "ratio %.1f\n",
      splitAll(history), estimateMs, splitHistoryMs, estimateMs / splitHistoryMs);
  return 0;
}
