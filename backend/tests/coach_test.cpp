// The coaching engine: its word table (a small one made here, and the one the build generates), the
// reviews and due words of saved upgrades, the suggestions from recent dictations, and the
// active-vocabulary estimate.
#include <gtest/gtest.h>

#include <random>

#include "core/coach.hpp"
#include "core/estimate.hpp"
#include "core/suggest.hpp"
#include "core/text.hpp"

namespace backend {
namespace {

// Dereferences the parse result unchecked, so it is for well-formed literals; a bad date is
// undefined behaviour.
Millis at(const char* text) {
  return *parseIsoDate(text);
}

// A few words as the generator would write them.
std::shared_ptr<const WordTable> smallTable() {
  std::map<std::string, WordSource> words;
  // Hands back the entry so the caller can add offers, a meaning or other lemmas; references into
  // a std::map stay valid as more words go in. Counts fall with rank: rank 50 gets 20,000. A word
  // is its own lemma until the caller replaces the list.
  const auto ranked = [&](const std::string& w, std::uint32_t rank) -> WordSource& {
    auto& source = words[w];
    source.rank = rank;
    source.count = 1'000'000 / rank;
    source.lemmas = {w};
    return source;
  };
  ranked("the", 1);
  ranked("we", 2);
  // The order matters: tests expect "utilize" first and "employ" as the fallback.
  ranked("use", 50).offers = {{"utilize", {"Put into service.", "Utilize the tools.", "use", 'v'}},
                              {"employ", {"Put to use.", "", "use", 'v'}}};
  ranked("big", 80).offers = {{"enormous", {"Extraordinarily large.", "", "big", 'a'}}};
  // The lemma list is replaced, so "tools" leads to "tool" and no longer to itself.
  ranked("tools", 900).lemmas = {"tool"};
  ranked("tool", 1200);
  ranked("utilize", 6000).meaning =
      WordMeaning{"Put into service.", "Utilize the tools.", "use", 'v'};
  ranked("utilized", 9000).lemmas = {"utilize"};
  ranked("employ", 7000);
  ranked("enormous", 4000);
  // Keeps itself as a lemma beside "use", so lookups must try more than the first one to count
  // "used" as "use".
  ranked("used", 60).lemmas = {"used", "use"};
  auto table = WordTable::decode(encodeWordTable(words));
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(table) << table.error();
  return *table;
}

// Without shownAt the field is left out entirely, which stands for a word not shown yet.
Json saved(const char* id, const char* plain, const char* better, std::int64_t reviews,
           const char* dueAt, const char* shownAt = nullptr) {
  Json u = {{"id", id},      {"plain", plain},     {"better", better}, {"note", ""},
            {"example", ""}, {"reviews", reviews}, {"dueAt", dueAt}};
  if (shownAt) u["shownAt"] = shownAt;
  return u;
}

TEST(WordTable, ReadsWhatWasWrittenAndRefusesABrokenFile) {
  const auto table = smallTable();
  EXPECT_EQ(table->rank("use"), 50u);
  // Rank 0 means the word is not in the table; real ranks start at 1.
  EXPECT_EQ(table->rank("nothing"), 0u);
  EXPECT_EQ(table->lemmas("utilized"), std::vector<std::string_view>({"utilize"}));
  ASSERT_EQ(table->offers("use").size(), 2u);
  EXPECT_EQ(table->offers("use")[0].better, "utilize");
  EXPECT_EQ(table->offers("use")[0].meaning.note, "Put into service.");
  EXPECT_EQ(table->meaning("utilize")->plainer, "use");

  // One word with no lemmas, meaning or offers keeps the encoded bytes short and their layout
  // predictable for the damage done below.
  std::map<std::string, WordSource> one = {{"word", {1, 5, {}, std::nullopt, {}}}};
  const std::string bytes = encodeWordTable(one);
  EXPECT_TRUE(WordTable::decode(bytes));
  EXPECT_FALSE(WordTable::decode(bytes.substr(0, bytes.size() - 4)));
  // Other leading four bytes are refused even though all that follows is intact.
  EXPECT_FALSE(WordTable::decode("QWT2" + bytes.substr(4)));
  std::string pointsOut = bytes;
  // The 40 is counted back from the end of this one-word table, so a change to the row layout or
  // to the word moves the byte to damage.
  pointsOut[pointsOut.size() - 40] = '\x7f';  // the row's text offset, far outside the strings
  EXPECT_FALSE(WordTable::decode(pointsOut));
}

TEST(WordTable, TheBuiltTableRanksWordsAndOffersEverydayStrongerOnes) {
  auto loaded = WordTable::load(QUILLO_WORD_TABLE);
  ASSERT_TRUE(loaded) << loaded.error();
  const WordTable& words = **loaded;
  // The exact rank is asked only of the top word; the others get loose bounds, which leaves room
  // for small shifts in the generated table.
  EXPECT_EQ(words.rank("you"), 1u);
  EXPECT_LT(words.rank("think"), 100u);
  EXPECT_GT(words.rank("sluggish"), 5000u);
  const auto lemmas = words.lemmas("utilized");
  // "utilize" may be one of several lemmas here, whereas "went" must give "go" alone.
  EXPECT_NE(std::find(lemmas.begin(), lemmas.end(), "utilize"), lemmas.end());
  EXPECT_EQ(words.lemmas("went"), std::vector<std::string_view>({"go"}));
  ASSERT_TRUE(words.meaning("sluggish"));
  EXPECT_FALSE(words.meaning("sluggish")->note.empty());

  // Every offer keeps to the bands: a plain word among the 1,500 most said, a stronger one
  // ranked 2,000 to 15,000 and at least twice as rare, never a noun, never the word itself.
  std::size_t plainWords = 0;
  // Words without offers are passed over; the count of the others is checked after the loop.
  words.forEachWord([&](std::string_view plain, std::uint32_t rank) {
    const auto offers = words.offers(plain);
    if (offers.empty()) return;
    ++plainWords;
    EXPECT_GE(rank, 1u);
    EXPECT_LE(rank, 1500u) << plain;
    for (const auto& o : offers) {
      // An offered word missing from the table would have rank 0 and fail the lower bound, so this
      // also proves each offer is itself ranked.
      const auto better = words.rank(o.better);
      EXPECT_GE(better, 2000u) << plain << " " << o.better;
      EXPECT_LE(better, 15000u) << plain << " " << o.better;
      // Up to rank 1,000 the floor of 2,000 is the stricter bound; beyond that this one is, so a
      // plain word at 1,500 needs an offer at 3,000 or rarer.
      EXPECT_GE(better, 2 * rank) << plain << " " << o.better;
      EXPECT_NE(o.meaning.pos, 'n') << plain << " " << o.better;
      EXPECT_NE(o.better, plain);
      EXPECT_FALSE(o.meaning.note.empty());
    }
  });
  // Guards against an empty pass: with no offers at all, the loop above would check nothing.
  EXPECT_GT(plainWords, 100u);
  const auto big = words.offers("big");
  EXPECT_TRUE(
      std::any_of(big.begin(), big.end(), [](const auto& o) { return o.better == "enormous"; }));
  EXPECT_TRUE(words.offers("the").empty());
  EXPECT_TRUE(words.offers("like").empty());  // no clear meaning of its own
}

// A counted review adds one and sets the next due date from now, not from the old date. The first
// review gives one day, 10 to 11 March; the fourth and fifth give fourteen, to 24 March, even
// where the word had been due since the 1st. A word said early or already learned is still
// reported, but its reviews and date stay put.
TEST(Coach, ASavedWordSaidOnItsOwnCountsAReviewWhenDue) {
  const auto words = smallTable();
  const Millis now = at("2025-03-10T12:00:00Z");
  struct Case {
    const char* name;
    Json upgrade;
    const char* text;
    bool said, counted;
    std::int64_t reviews;
    const char* dueAt;
  } cases[] = {
      {"due, said as it is", saved("a", "use", "utilize", 0, "2025-03-10T11:00:00Z"),
       "we utilize the tools", true, true, 1, "2025-03-11T12:00:00.000Z"},
      {"due, said inflected", saved("a", "use", "utilize", 3, "2025-03-01T00:00:00Z"),
       "we utilized the tools", true, true, 4, "2025-03-24T12:00:00.000Z"},
      {"the fifth review makes it learned", saved("a", "use", "utilize", 4, "2025-03-10T00:00:00Z"),
       "Utilize", true, true, 5, "2025-03-24T12:00:00.000Z"},
      {"not due yet", saved("a", "use", "utilize", 1, "2025-03-11T00:00:00Z"),
       "we utilize the tools", true, false, 1, "2025-03-11T00:00:00Z"},
      {"learned already", saved("a", "use", "utilize", 5, "2025-03-01T00:00:00Z"), "utilize", true,
       false, 5, "2025-03-01T00:00:00Z"},
      {"the plain word is no review", saved("a", "use", "utilize", 0, "2025-03-01T00:00:00Z"),
       "we use the tools", false, false, 0, "2025-03-01T00:00:00Z"},
      {"a phrase, word for word",
       saved("a", "get better", "make headway", 0, "2025-03-01T00:00:00Z"), "we make headway", true,
       true, 1, "2025-03-11T12:00:00.000Z"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, since reviewSaid writes the new count and date into it.
    Json library = {{"saved", Json::array({c.upgrade})}};
    const auto reviewed = reviewSaid(library, *words, c.text, now);
    ASSERT_EQ(reviewed.size(), c.said ? 1u : 0u) << c.name;
    if (c.said) {
      EXPECT_EQ(reviewed[0].id, "a");
      EXPECT_EQ(reviewed[0].counted, c.counted) << c.name;
      EXPECT_EQ(reviewed[0].reviews, c.reviews) << c.name;
    }
    EXPECT_EQ(library["saved"][0]["reviews"], c.reviews) << c.name;
    // A rewritten date carries milliseconds and an untouched one keeps its original text, so the
    // comparison also shows whether the field was written at all.
    EXPECT_EQ(library["saved"][0]["dueAt"], c.dueAt) << c.name;
  }
}

// The cooldown is in seconds: "cooling" was shown at 11:30 and is held back until 12:30, while
// "shown" was last seen a day ago and may return. "future" is not due, and "learned" stays out
// with five reviews though its date has passed.
TEST(Coach, DueWordsWaitOutTheCooldownAndComeInTheClientsOrder) {
  const Millis now = at("2025-03-10T12:00:00Z");
  Json library = {
      {"rules", {{"shownCooldown", 3600}}},
      {"saved", Json::array({
                    saved("late", "a", "b", 0, "2025-03-09T00:00:00Z"),
                    saved("early", "a", "b", 2, "2025-03-01T00:00:00Z"),
                    saved("shown", "a", "b", 1, "2025-03-01T00:00:00Z", "2025-03-09T00:00:00Z"),
                    saved("cooling", "a", "b", 1, "2025-03-01T00:00:00Z", "2025-03-10T11:30:00Z"),
                    saved("future", "a", "b", 0, "2025-03-11T00:00:00Z"),
                    saved("learned", "a", "b", 5, "2025-03-01T00:00:00Z"),
                })}};
  std::vector<std::string> ids;
  for (const auto& u : dueWords(library, now)) ids.push_back(u["id"]);
  // "early" goes before "late" by due date. "shown" is due as early as "early" but comes last,
  // behind the words not shown yet.
  EXPECT_EQ(ids, std::vector<std::string>({"early", "late", "shown"}));

  const std::vector<std::string> shown = {"early", "nobody"};
  // An unknown id is ignored; the answer is true because at least one id matched, and false
  // further down where none does.
  EXPECT_TRUE(markShown(library, shown, now));
  EXPECT_EQ(library["saved"][1]["shownAt"], "2025-03-10T12:00:00.000Z");
  ids.clear();
  for (const auto& u : dueWords(library, now)) ids.push_back(u["id"]);
  // Marking "early" as shown now starts its cooldown, so it drops out of the list.
  EXPECT_EQ(ids, std::vector<std::string>({"late", "shown"}));
  EXPECT_FALSE(markShown(library, std::vector<std::string>{"nobody"}, now));
}

TEST(Coach, APlainWordFindsItsSavedUpgradeBeforeAnOfferedOne) {
  const auto words = smallTable();
  Json library = {
      {"suggested",
       Json::array({saved("offered", "big", "enormous", 0, "2025-03-01T00:00:00Z"),
                    saved("offered-use", "use", "employ", 0, "2025-03-01T00:00:00Z")})},
      {"saved", Json::array({saved("kept", "use", "utilize", 0, "2025-03-01T00:00:00Z")})}};
  // "apply" is not in the small table, so this list is its only way to the upgrade.
  library["saved"][0]["weaker"] = {"apply"};
  // Found despite the capital and the ending: the word is folded, then reached through the lemma
  // "use".
  const auto use = upgradeOf(library, *words, "Used");
  ASSERT_TRUE(use);
  // "use" also has a suggested upgrade, "employ"; the saved one wins.
  EXPECT_EQ(use->upgrade["id"], "kept");
  EXPECT_TRUE(use->saved);
  EXPECT_EQ(upgradeOf(library, *words, "apply")->upgrade["id"], "kept");
  const auto big = upgradeOf(library, *words, "big");
  ASSERT_TRUE(big);
  EXPECT_FALSE(big->saved);
  EXPECT_FALSE(upgradeOf(library, *words, "the"));
  // Each of the two words has an upgrade, but the lookup takes one plain word, not a text
  // containing some.
  EXPECT_FALSE(upgradeOf(library, *words, "big use"));
}

TEST(Suggest, OffersForThePlainWordsLeanedOnWithTheUsersOwnExample) {
  const auto words = smallTable();
  const Millis now = at("2025-03-10T12:00:00Z");
  // Across the three texts "big" comes up 1 + 2 = 3 times and "use" 1 + 1 = 2, with "used" counted
  // through its lemma. "tools" comes up twice as well but has no offers.
  const std::vector<DatedText> recent = {
      {now - 3000, "we use the big tools"},
      {now - 2000, "we used the tools"},
      {now - 1000, "the big one and the big other"},
  };
  auto found = findUpgrades(*words, recent, {}, now, 5);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]["plain"], "big");  // said three times, "use" twice
  EXPECT_EQ(found[0]["better"], "enormous");
  // The example is the user's own text, given a capital and a full stop.
  EXPECT_EQ(found[0]["example"], "The big one and the big other.");
  EXPECT_EQ(found[1]["plain"], "use");
  EXPECT_EQ(found[1]["example"], "We use the big tools.");  // the one that says "use" as it is
  EXPECT_EQ(found[1]["reviews"], 0);
  EXPECT_EQ(found[1]["note"], "Put into service.");

  // A taken word is not offered again; a stronger word the user says already is skipped.
  found = findUpgrades(*words, recent, {"enormous", "utilize"}, now, 5);
  // With "enormous" taken, "big" has nothing left to offer, while "use" falls back to its second
  // offer.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["better"], "employ");
  // "use" twice in one text is enough for an offer, and saying "utilize" once rules that word out.
  const std::vector<DatedText> saysIt = {{now, "we use and utilize and use tools"}};
  found = findUpgrades(*words, saysIt, {}, now, 5);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["better"], "employ");
  // Said just once, "use" is not leaned on, so nothing is offered.
  EXPECT_TRUE(
      findUpgrades(*words, std::vector<DatedText>{{now, "we use tools"}}, {}, now, 5).empty());
}

TEST(Suggest, StartersAndTypedWordsComeFromTheTable) {
  const auto words = smallTable();
  const Json starters = starterUpgrades(*words, 6);
  // Up to six were asked for; the table yields one, as "big" is an adjective and is left out.
  ASSERT_EQ(starters.size(), 1u);  // verbs only
  EXPECT_EQ(starters[0]["plain"], "use");
  // The first offer of the plain word is the one taken.
  EXPECT_EQ(starters[0]["better"], "utilize");
  EXPECT_EQ(starterUpgrades(*words, 6), starters);  // the same ids every time
  EXPECT_TRUE(normaliseId(starters[0]["id"].get<std::string>()));
  const auto upgrade = starterUpgrade(*words, starters[0], at("2025-03-10T12:00:00Z"));
  ASSERT_TRUE(upgrade);
  EXPECT_EQ((*upgrade)["id"], starters[0]["id"]);
  // With no dictation to quote, the example comes from the table's meaning.
  EXPECT_EQ((*upgrade)["example"], "Utilize the tools.");

  // The typed word is trimmed, folded and reduced to its lemma, so the upgrade is for "utilize";
  // its plain side comes from the "plainer" word in the table's meaning.
  const auto typed = typedUpgrade(*words, " Utilized ", "x", at("2025-03-10T12:00:00Z"));
  ASSERT_TRUE(typed);
  EXPECT_EQ((*typed)["better"], "utilize");
  EXPECT_EQ((*typed)["plain"], "use");
  EXPECT_FALSE(typedUpgrade(*words, "zzz", "x", 0));
  EXPECT_FALSE(typedUpgrade(*words, "two words", "x", 0));
}

// A speaker who uses exactly the `known` most frequent words says `n` of them, each as often as
// spoken English does.
std::string speaker(const WordTable& words, std::uint32_t known, std::size_t n, unsigned seed) {
  // Both lists are indexed by rank less one. A rank with no word would leave an empty string of
  // weight 0, which the distribution does not draw.
  std::vector<std::string> vocabulary(known);
  std::vector<double> weights(known);
  words.forEachWord([&](std::string_view w, std::uint32_t rank) {
    if (rank >= 1 && rank <= known) {
      vocabulary[rank - 1] = std::string(w);
      weights[rank - 1] = static_cast<double>(words.count(w));
    }
  });
  std::mt19937 random(seed);
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += vocabulary[pick(random)] + " ";
  return text;
}

TEST(Estimate, FindsTheSizeOfASpeakersVocabularyFromWhatTheySay) {
  auto loaded = WordTable::load(QUILLO_WORD_TABLE);
  ASSERT_TRUE(loaded) << loaded.error();
  const WordTable& words = **loaded;
  const VocabularyModel model(words);
  for (const std::uint32_t known : {4000u, 8000u, 16000u}) {
    for (const std::size_t n : {5000u, 25000u}) {
      // The seed differs from case to case but is fixed, so each text comes out the same on every
      // run.
      const auto said = foldedWords(speaker(words, known, n, known + n));
      std::vector<std::int64_t> distinct(model.bands(), 0);
      std::set<std::string> seen;
      for (const auto& w : said) {
        // Bands are 1,000 ranks wide: rank 1,000 falls in band 0 and 1,001 in band 1. An unknown
        // word has rank 0, and the unsigned subtraction would wrap to an index far outside the
        // vector, so every word said must come from the table.
        if (seen.insert(w).second) ++distinct[(words.rank(w) - 1) / 1000];
      }
      const double estimate = model.estimate(static_cast<double>(said.size()), distinct);
      // A quarter either way: for 8,000 known words, anything from 6,000 to 10,000 passes.
      EXPECT_NEAR(estimate, known, known * 0.25) << known << " words known, " << n << " said";
    }
  }
}

TEST(Estimate, StagesFromWordsToGoToAFirstRangeToDailyPoints) {
  auto loaded = WordTable::load(QUILLO_WORD_TABLE);
  ASSERT_TRUE(loaded) << loaded.error();
  const WordTable& words = **loaded;
  const VocabularyModel model(words);
  const OffsetAt utc = [](Millis) { return 0; };
  // A first range needs 600 words; daily points need 1,500 words over 3 different days. Texts of
  // 400 words step through the stages: 400, 800, 1,200, then 1,600.
  const EstimateRules rules{600, 1500, 3};
  std::vector<DatedText> history;
  const Millis day0 = at("2025-03-01T09:00:00Z");
  // Captures by reference, so each call sees whatever has been pushed to history by then.
  auto estimate = [&] {
    return activeVocabulary(words, model, history, utc, rules, Json::array());
  };

  Json e = estimate();
  EXPECT_EQ(e, Json({{"words", 0}, {"needed", 600}, {"points", Json::array()}}));
  history.push_back({day0, speaker(words, 8000, 400, 1)});
  EXPECT_EQ(estimate()["words"], 400);
  history.push_back({day0 + 3600'000, speaker(words, 8000, 400, 2)});  // the same day
  e = estimate();
  EXPECT_EQ(e["words"], 800);
  EXPECT_EQ(e["needed"], 1500);
  // 800 words pass the first mark, but both texts fall on one day, so two more days are wanted.
  EXPECT_EQ(e["neededDays"], 2);
  EXPECT_LT(e["early"]["low"].get<std::int64_t>(), e["early"]["high"].get<std::int64_t>());
  EXPECT_TRUE(e["points"].empty());
  history.push_back({day0 + kDayMillis, speaker(words, 8000, 400, 3)});
  // Brings the total to 1,600 words on three different days, which meets both conditions at once.
  // 3 March is skipped on purpose and gets no point.
  history.push_back({day0 + 3 * kDayMillis, speaker(words, 8000, 400, 4)});
  e = estimate();
  ASSERT_EQ(e["points"].size(), 3u);  // one a day with dictation, from the first range on
  EXPECT_EQ(e["points"][0]["day"], "2025-03-01T00:00:00.000Z");
  EXPECT_EQ(e["points"][2]["day"], "2025-03-04T00:00:00.000Z");
  // From this stage on "words" is the estimated vocabulary, equal to the latest point, and no
  // longer the number of words said.
  EXPECT_EQ(e["words"], e["points"][2]["words"]);
  EXPECT_LT(e["likely"]["low"].get<std::int64_t>(), e["words"].get<std::int64_t>());
  EXPECT_GT(e["likely"]["high"].get<std::int64_t>(), e["words"].get<std::int64_t>());
  EXPECT_FALSE(e.contains("early"));

  const Json seeded = Json::array({{{"day", "2025-02-01T00:00:00.000Z"}, {"words", 5000}}});
  e = activeVocabulary(words, model, history, utc, rules, seeded);
  // The seeded point is kept unchanged and comes ahead of the three worked out from history.
  ASSERT_EQ(e["points"].size(), 4u);
  EXPECT_EQ(e["points"][0], seeded[0]);
}

}  // namespace
}  // namespace backend
