/*
 * Checks the text steps applied to a transcript, the fluency figures taken from words and from
 * sound, and the reading and writing of ISO dates. Most tests are tables of input and expected
 * result, and a failing row prints its input. The pause test makes its own samples from sine
 * waves, so it needs no recogniser or audio file.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/dates.hpp"
#include "core/fluency.hpp"
#include "core/text.hpp"

namespace backend {
namespace {

TEST(Snippets, ReplaceWholeWordTriggersLongestFirst) {
  // The shorter trigger is listed first on purpose: applied in list order, "my address at work"
  // would become "1 Main Street at work".
  const std::vector<SnippetRule> rules = {{"my address", "1 Main Street"},
                                          {"my address at work", "2 Office Road"},
                                          {"sig", "Best, Ann"}};
  struct Case {
    const char* said;
    const char* expected;
  } cases[] = {
      {"send it to my address please", "send it to 1 Main Street please"},
      {"my address at work is new", "2 Office Road is new"},
      {"My Address", "1 Main Street"},
      {"signature sig", "signature Best, Ann"},  // "signature" is no whole-word match
      {"nothing here", "nothing here"},
  };
  for (const auto& c : cases) EXPECT_EQ(applySnippets(c.said, rules), c.expected) << c.said;
}

TEST(Transcript, SendItFormattingAndFigures) {
  std::string text = "please reply send it";
  // The phrase is cut from the string in place, together with the space before it.
  EXPECT_TRUE(takeSendIt(text));
  EXPECT_EQ(text, "please reply");
  std::string other = "send it later";
  // The phrase counts only at the end of the text; here it is followed by "later".
  EXPECT_FALSE(takeSendIt(other));
  EXPECT_EQ(formatTranscript("i think i'm ready"), "I think I'm ready");
  const TextFigures f = countText("um so the the plan is uh fine");
  // Fillers and repeated words count as words too: "um", "uh" and both "the" are among the eight.
  EXPECT_EQ(f.words, 8);
  EXPECT_EQ(f.fillers, 2);
  EXPECT_EQ(f.repetitions, 1);
}

TEST(Fluency, LikeIsAFillerOnlyWhereItStandsAlone) {
  struct Case {
    const char* text;
    std::int64_t fillers;
  } cases[] = {
      {"I like it", 0},
      {"it looks like rain", 0},
      {"Like I said", 0},
      {"it was, like, huge", 1},
      {"so um like we should go", 2},
      {"we like uh ship it", 2},
      {"like", 1},
      {"Erm, er, hmm.", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(countText(c.text).fillers, c.fillers) << c.text;
}

TEST(Fluency, LongPausesBetweenStretchesOfSpeechAreStruggles) {
  // 0.5 s of quiet, speech, a 2 s pause, speech, a 1 s pause, speech, 1 s of quiet; a hum below.
  std::vector<std::int16_t> samples;
  auto add = [&](double seconds, bool speech) {
    for (int i = 0; i < static_cast<int>(seconds * 16000); ++i) {
      // The hum peaks at 30 and the speech at 6,000, so quiet stretches are never pure zeros and
      // the sum stays within 16 bits.
      const double hum = 30 * std::sin(i * 0.05);
      samples.push_back(static_cast<std::int16_t>(hum + (speech ? 6000 * std::sin(i * 0.3) : 0)));
    }
  };
  add(0.5, false);
  add(1.0, true);
  add(2.0, false);
  add(1.0, true);
  add(1.0, false);
  add(1.0, true);
  add(1.0, false);
  const SpeechPauses p = speechPauses(samples, 16000);
  // Only the 2 s pause counts: the 1 s pause is too short, and the quiet at either end doesn't lie
  // between stretches of speech.
  EXPECT_EQ(p.longPauses, 1);
  EXPECT_NEAR(p.speakingSeconds, 4.0, 0.05);  // three seconds of speech and the short pause
  // A constant level of 3 holds no speech, so its full second of quiet is no pause.
  EXPECT_EQ(speechPauses(std::vector<std::int16_t>(16000, 3), 16000).longPauses, 0);
  EXPECT_EQ(speechPauses({}, 16000).speakingSeconds, 0);
}

TEST(Dates, ReadOffsetsAndFractionsAndWriteMilliseconds) {
  EXPECT_EQ(parseIsoDate("1970-01-01T00:00:01Z"), 1000);
  // 01:00 at +01:00 is midnight UTC, which leaves only the half second.
  EXPECT_EQ(parseIsoDate("1970-01-01T01:00:00.5+01:00"), 500);
  EXPECT_EQ(parseIsoDate("2024-02-29T12:00:00.987Z"), *parseIsoDate("2024-02-29T12:00:00Z") + 987);
  EXPECT_FALSE(parseIsoDate("2024-02-29T12:00:00"));  // no zone
  EXPECT_FALSE(parseIsoDate("2024-13-01T00:00:00Z"));
  // This instant is -750 ms. Seconds must be rounded down to -1 to leave 250 ms; rounding towards
  // zero would give a negative fraction.
  EXPECT_EQ(formatIsoMillis(*parseIsoDate("1969-12-31T23:59:59.250Z")), "1969-12-31T23:59:59.250Z");
}

}  // namespace
}  // namespace backend
