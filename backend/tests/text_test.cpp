#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "core/text.hpp"

namespace backend {
namespace {

TEST(Snippets, ReplaceWholeWordTriggersLongestFirst) {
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
  EXPECT_TRUE(takeSendIt(text));
  EXPECT_EQ(text, "please reply");
  std::string other = "send it later";
  EXPECT_FALSE(takeSendIt(other));
  EXPECT_EQ(formatTranscript("i think i'm ready"), "I think I'm ready");
  const TextFigures f = countText("um so the the plan is uh fine");
  EXPECT_EQ(f.words, 8);
  EXPECT_EQ(f.fillers, 2);
  EXPECT_EQ(f.repetitions, 1);
}

TEST(Dates, ReadOffsetsAndFractionsAndWriteMilliseconds) {
  EXPECT_EQ(parseIsoDate("1970-01-01T00:00:01Z"), 1000);
  EXPECT_EQ(parseIsoDate("1970-01-01T01:00:00.5+01:00"), 500);
  EXPECT_EQ(parseIsoDate("2024-02-29T12:00:00.987Z"), *parseIsoDate("2024-02-29T12:00:00Z") + 987);
  EXPECT_FALSE(parseIsoDate("2024-02-29T12:00:00"));  // no zone
  EXPECT_FALSE(parseIsoDate("2024-13-01T00:00:00Z"));
  EXPECT_EQ(formatIsoMillis(*parseIsoDate("1969-12-31T23:59:59.250Z")), "1969-12-31T23:59:59.250Z");
}

}  // namespace
}  // namespace backend
