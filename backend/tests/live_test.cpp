// Live coaching of one dictation, from what the recogniser heard and what the library holds.
#include <gtest/gtest.h>

#include "core/library.hpp"
#include "core/live.hpp"

namespace backend {
namespace {

constexpr Millis kNow = 1'715'774'400'000;  // 2024-05-15T12:00:00Z
constexpr const char* kSession = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Words spoken one after another, each `ms` long.
Hearing said(const std::string& text, std::int64_t ms = 300) {
  Hearing h;
  h.text = text;
  std::int64_t at = 0;
  std::string word;
  // Runs one step past the end so that the last word is stored too; the size test comes first, so
  // text[i] is not read there.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ' ') {
      word += text[i];
      continue;
    }
    // Skips the empty word that a doubled or leading space would leave.
    if (word.empty()) continue;
    h.words.push_back({word, at, at + ms});
    at += ms;
    word.clear();
  }
  // The audio ends with the last word, so there is no silence after it unless a test sets some.
  h.audioMs = at;
  return h;
}

Json upgrade(const char* id, const char* plain, const char* better, std::int64_t reviews,
             const char* dueAt) {
  return {{"id", id},      {"plain", plain},     {"better", better}, {"note", ""},
          {"example", ""}, {"reviews", reviews}, {"dueAt", dueAt}};
}

// Measured against kNow, "enormous" fell due the day before and "gloomy" is not due until June, so
// one saved word is due. "superb" is merely suggested, and its past date does not make it a due
// word.
Json libraryWith(bool game, bool speed) {
  Json library = defaultLibrary();
  library["settings"]["vocabularyGame"] = game;
  library["settings"]["speedLimit"] = speed;
  library["saved"] = Json::array({upgrade("00000000-0000-4000-8000-000000000001", "big", "enormous",
                                          1, "2024-05-14T00:00:00Z"),
                                  upgrade("00000000-0000-4000-8000-000000000002", "sad", "gloomy",
                                          0, "2024-06-01T00:00:00Z")});
  library["suggested"] = Json::array({upgrade("00000000-0000-4000-8000-000000000003", "good",
                                              "superb", 0, "2024-05-14T00:00:00Z")});
  return library;
}

TEST(Live, SpeedOverTheTimeTheWordsTook) {
  EXPECT_FALSE(speakingRate(said("one two three four five", 100)));  // too few words
  EXPECT_FALSE(speakingRate(said("a b c d e f", 300)));              // 1.8 s: too short
  // Ten words of 300 ms take 3 seconds, which makes 200 a minute.
  EXPECT_DOUBLE_EQ(*speakingRate(said("a b c d e f g h i j", 300)), 200.0);
}

TEST(Live, UpgradeCalloutsChipsAndRemembered) {
  // The table is empty, so the upgrades found below come from the library alone.
  const WordTable words;
  const Json library = libraryWith(true, false);
  LiveDictation live = startLive(kSession, library, kNow);
  // Only the saved word that is due shows, as its `Upgrade`.
  ASSERT_EQ(live.due.size(), 1u);
  EXPECT_EQ(live.due[0]["word"]["better"], "enormous");

  // Each call is given the whole text heard so far, not just what is new, and the callouts are
  // worked out again from it.
  hearLive(live, said("the big dog looks good"), library, words, {});
  Json state = sessionState(live);
  ASSERT_EQ(state["callouts"].size(), 2u);
  const Json big = state["callouts"][0], good = state["callouts"][1];
  EXPECT_TRUE(big["kind"].contains("upgrade"));
  EXPECT_EQ(big["detail"], "big");
  EXPECT_EQ(big["text"], "enormous");
  EXPECT_FALSE(big.contains("suggestion"));  // already saved
  EXPECT_EQ(good["text"], "superb");
  EXPECT_EQ(good["suggestion"], "00000000-0000-4000-8000-000000000003");
  // The callout has an id of its own; this leads from it back to the suggested upgrade.
  EXPECT_EQ(upgradeOfCallout(live, good["id"]), "00000000-0000-4000-8000-000000000003");
  // The chips offer the stronger word of the latest plain word said.
  ASSERT_EQ(state["chips"].size(), 1u);
  EXPECT_EQ(state["chips"][0]["text"], "superb");
  EXPECT_FALSE(state.contains("spoken"));

  // More words: the same callouts keep their ids; saying the stronger word marks its chip.
  hearLive(live, said("the big dog looks good superb"), library, words, {});
  const Json again = sessionState(live);
  // A client can follow a callout or chip by id from one state to the next, so hearing more must
  // not renumber them.
  EXPECT_EQ(again["callouts"][0]["id"], big["id"]);
  EXPECT_EQ(again["chips"][0]["id"], state["chips"][0]["id"]);
  EXPECT_EQ(again["spoken"], state["chips"][0]["id"]);

  // A saved word said on its own is remembered, with its reviews.
  hearLive(live, said("an enormous dog"), library, words,
           {{"00000000-0000-4000-8000-000000000001", "enormous", 2, true}});
  state = sessionState(live);
  // The earlier callouts are gone because their plain words are not in the latest text.
  ASSERT_EQ(state["callouts"].size(), 1u);
  EXPECT_TRUE(state["callouts"][0]["kind"].contains("remembered"));
  EXPECT_EQ(state["callouts"][0]["text"], "enormous");
  EXPECT_EQ(state["callouts"][0]["reviews"], 2);
  EXPECT_EQ(state["callouts"][0]["said"], true);

  // Without the vocabulary game: no due words, callouts or chips.
  LiveDictation off = startLive(kSession, libraryWith(false, false), kNow);
  hearLive(off, said("the big dog"), libraryWith(false, false), words, {});
  state = sessionState(off);
  EXPECT_TRUE(state["due"].empty());
  EXPECT_TRUE(state["callouts"].empty());
  EXPECT_TRUE(state["chips"].empty());
  EXPECT_EQ(state["heard"], "the big dog");
}

TEST(Live, ChosenChipsReplaceTheirPlainWordInTheFinalText) {
  const WordTable words;
  const Json library = libraryWith(true, false);
  LiveDictation live = startLive(kSession, library, kNow);
  hearLive(live, said("a big house and a big garden"), library, words, {});
  // An id that belongs to no chip is refused and chooses nothing.
  EXPECT_FALSE(chooseChip(live, "00000000-0000-4000-8000-00000000dead"));
  ASSERT_TRUE(chooseChip(live, live.chips[0].id));  // for the second "big"
  // Choosing a chip marks it just as saying its word does.
  EXPECT_EQ(sessionState(live)["spoken"], live.chips[0].id);
  // Just the plain word is swapped, and its article stays as heard, hence "a enormous". The first
  // "big" is left alone.
  EXPECT_EQ(withChoices(live, "a big house and a big garden"), "a big house and a enormous garden");
  // The final heard one "big" only: that one is replaced.
  EXPECT_EQ(withChoices(live, "a big garden"), "a enormous garden");
  // With no "big" in the final text, the choice has nothing to replace and the text comes back
  // unchanged.
  EXPECT_EQ(withChoices(live, "a small garden"), "a small garden");
}

TEST(Live, SpeedHintOnlyAboveTheLimitWithThePaceCoachOn) {
  const WordTable words;
  struct Case {
    bool coach;
    // At 300 ms a word the speed is 200 a minute, above the limit of 170; at 400 ms it is 150,
    // below it.
    std::int64_t msPerWord;
    bool hint;
  } cases[] = {{true, 300, true}, {true, 400, false}, {false, 300, false}};
  for (const auto& c : cases) {
    const Json library = libraryWith(false, c.coach);  // the limit is 170 words per minute
    LiveDictation live = startLive(kSession, library, kNow);
    hearLive(live, said("we go to the shop and then we go home", c.msPerWord), library, words, {});
    const Json state = sessionState(live);
    EXPECT_EQ(state.contains("speed"), c.hint) << c.coach << " " << c.msPerWord;
    if (c.hint) {
      EXPECT_DOUBLE_EQ(state["speed"].get<double>(), 200.0);
    }
  }
}

// A pause is given as a time and a length in milliseconds. One of 2,000 still counts 3 seconds
// later but not 6, and one of 1,000 does not count at all. A repeat counts with one word after it,
// but not with four.
TEST(Live, StrugglingWhilePausingOrJustAfterAPauseOrARepeat) {
  const WordTable words;
  const Json library = libraryWith(false, false);
  struct Case {
    const char* text;
    std::vector<Pause> pauses;
    std::int64_t silentMs, audioMs;
    bool struggling;
  } cases[] = {
      {"we should go now", {}, 0, 2000, false},
      {"we should go now", {}, 1500, 4000, true},            // pausing now
      {"we should go now", {{3000, 2000}}, 0, 6000, true},   // a pause 3 s ago
      {"we should go now", {{3000, 2000}}, 0, 9000, false},  // long ago
      {"we should go now", {{3000, 1000}}, 0, 4000, false},  // a short pause
      {"we should should go", {}, 0, 2000, true},            // a repeat just now
      {"we we should go now then", {}, 0, 3000, false},      // a repeat some words ago
  };
  for (const auto& c : cases) {
    LiveDictation live = startLive(kSession, library, kNow);
    Hearing h = said(c.text);
    h.pauses = c.pauses;
    h.silentMs = c.silentMs;
    // Replaces the length said() worked out, 1,200 ms for four words, so that a case can place its
    // pause any distance back.
    h.audioMs = c.audioMs;
    hearLive(live, h, library, words, {});
    EXPECT_EQ(sessionState(live)["struggling"], c.struggling) << c.text << " " << c.audioMs;
  }
}

// A milestone is called when the total passes it in this dictation: below it before, at or above
// it after. Going from 90 to 600 passes both 100 and 500, and just the larger is called. A streak
// is called on certain lengths, such as 3 and 7 but not 8.
TEST(Live, WordCountAndStreakMilestones) {
  struct Case {
    std::int64_t before, after, streak;
    std::vector<std::pair<std::string, std::string>> callouts;  // kind, text
  } cases[] = {
      {990, 1010, 0, {{"milestone", "1,000"}}},
      {1000, 1010, 0, {}},  // reached before
      {90, 600, 0, {{"milestone", "500"}}},
      {999'990, 1'000'001, 0, {{"milestone", "1,000,000"}}},
      {10, 20, 7, {{"streak", "7"}}},
      {10, 20, 8, {}},
      {95, 105, 3, {{"milestone", "100"}, {"streak", "3"}}},
  };
  for (const auto& c : cases) {
    LiveDictation live = startLive(kSession, defaultLibrary(), kNow);
    reachMilestones(live, c.before, c.after, c.streak);
    const Json callouts = sessionState(live)["callouts"];
    ASSERT_EQ(callouts.size(), c.callouts.size()) << c.before << " " << c.after;
    // Compared by position, so with both present the milestone must come before the streak.
    for (std::size_t i = 0; i < callouts.size(); ++i) {
      EXPECT_TRUE(callouts[i]["kind"].contains(c.callouts[i].first));
      EXPECT_EQ(callouts[i]["text"], c.callouts[i].second);
    }
  }
}

}  // namespace
}  // namespace backend
