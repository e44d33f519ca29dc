/*
 * Keeps the state of one dictation that the overlay draws. startLive reads the settings and due
 * words once; each hearLive call then works out the callouts, chips, spoken chip, speed and
 * struggle afresh from the whole hearing. The ids map and the picked chips outlive those calls, so
 * ids stay stable and picks are not lost. chooseChip accepts only a chip shown now, withChoices
 * applies the picks to a transcript, and reachMilestones fills a separate list that hearLive
 * leaves alone. sessionState joins it all into one JSON record.
 */
#include "core/live.hpp"

#include <algorithm>
#include <cmath>

#include "core/crypto.hpp"
#include "core/text.hpp"

namespace backend {
namespace {

// A struggle this recent (in audio time) still shows.
constexpr std::int64_t kRecentStruggleMs = 5000;
// A word said twice in a row among the last few words shows as a struggle.
constexpr std::size_t kRecentWords = 3;

// A comma goes in wherever a multiple of three digits is still to come: in 25000 that is at i = 2,
// giving 25,000. The i > 0 test keeps a comma off the front of 100000. Expects a number that is
// not negative, since a minus sign would count as a digit.
std::string withThousands(std::int64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Only a space separates words, and runs of spaces give no empty word. Punctuation stays part of
// its word.
std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (const char c : text) {
    if (c == ' ') {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string has no guaranteed content, so it is emptied before the next word is
      // built.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// the bytes of non-ASCII text can be.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The same id each time the same thing is shown during one dictation, so the overlay keeps its
// element (and its animation) instead of drawing a new one.
const std::string& idFor(LiveDictation& live, const std::string& key) {
  // try_emplace adds an empty string only for a new key, so an id is drawn once per key. The
  // returned reference stays valid as the map grows, because std::map does not move its entries.
  auto [it, added] = live.ids.try_emplace(key);
  if (added) it->second = randomUuid();
  return it->second;
}

// The kind is written as a one-key object, such as {"upgrade":{}}, not as a plain string.
Json callout(const std::string& id, const char* kind, std::string text, std::string detail,
             std::int64_t reviews, std::int64_t end, bool said) {
  return {{"id", id},
          {"kind", {{kind, Json::object()}}},
          {"text", std::move(text)},
          {"detail", std::move(detail)},
          {"reviews", reviews},
          {"end", end},
          {"said", said}};
}

// Each word is compared with the one before it, so a start of 0 is raised to 1. With seven words
// and from = 4, the pairs 3-4, 4-5 and 5-6 are compared.
bool repeats(const std::vector<HeardWord>& words, std::size_t from) {
  for (std::size_t i = std::max<std::size_t>(from, 1); i < words.size(); ++i) {
    if (words[i].text == words[i - 1].text) return true;
  }
  return false;
}

}  // namespace

// Must stay in ascending order: reachMilestones keeps the last match as the highest one reached.
const std::vector<std::int64_t>& wordMilestones() {
  static const std::vector<std::int64_t> kWords = {100,   500,   1000,   2500,   5000,   10000,
                                                   25000, 50000, 100000, 250000, 500000, 1000000};
  return kWords;
}

// Matched by equality, so a streak of 8 days earns nothing although it is past 7.
const std::vector<std::int64_t>& streakMilestones() {
  static const std::vector<std::int64_t> kDays = {3, 7, 14, 30, 50, 100, 200, 365, 500, 1000};
  return kDays;
}

// Six words over 2000 ms give 6 * 60000 / 2000 = 180 words per minute. Pauses between the words
// count as speaking time. The word count is tested first because front() and back() need a
// non-empty list, and the minimum span keeps the division away from zero.
std::optional<double> speakingRate(const Hearing& heard) {
  if (heard.words.size() < kSpeedMinWords) return std::nullopt;
  const std::int64_t span = heard.words.back().endMs - heard.words.front().startMs;
  if (span < kSpeedMinMs) return std::nullopt;
  return static_cast<double>(heard.words.size()) * 60'000.0 / static_cast<double>(span);
}

LiveDictation startLive(const std::string& session, const Json& library, Millis now) {
  LiveDictation live;
  live.session = session;
  const Json settings = library.value("settings", Json::object());
  // As the client reads the switches: the game needs English to be learned, or English native.
  const bool english =
      settings.value("learning", "en") != "none" || settings.value("nativeLanguage", "") == "en";
  // A library that names no learning language counts as learning English, but the game itself is
  // off unless switched on.
  live.vocabulary = settings.value("vocabularyGame", false) && english;
  // With the pace coach off the limit stays empty, and hearLive then leaves the speed unset.
  if (settings.value("speedLimit", false)) {
    live.speedLimit = library.value("rules", Json::object()).value("speedLimit", 170.0);
  }
  if (live.vocabulary) {
    for (const auto& word : dueWords(library, now)) {
      Json due = Json::object();
      due["word"] = word;
      live.due.push_back(std::move(due));
    }
  }
  const Json unseen = library.value("unseen", Json::object());
  // The object test comes first because value() throws on a JSON value of another type.
  live.news = unseen.is_object() && (unseen.value("words", std::int64_t{0}) > 0 ||
                                     unseen.value("spellings", std::int64_t{0}) > 0);
  return live;
}

// Expects the whole hearing so far, not just the new words: whatever is absent from this call
// disappears from the callouts and chips.
void hearLive(LiveDictation& live, const Hearing& heard, const Json& library,
              const WordTable& words, const std::vector<Reviewed>& reviewed) {
  live.heard = heard.text;
  live.callouts = Json::array();
  if (live.vocabulary) {
    for (const auto& r : reviewed) {
      live.callouts.push_back(callout(idFor(live, "remembered " + r.id), "remembered", r.better, "",
                                      r.reviews, 0, true));
    }
    std::map<std::string, std::size_t> sayings;
    std::vector<LiveChip> latest;
    for (std::size_t i = 0; i < heard.words.size(); ++i) {
      const std::string& said = heard.words[i].text;
      // Counted for every word before any lookup, so in "good day good" the second "good" has
      // occurrence 1.
      const std::size_t occurrence = sayings[said]++;
      const auto match = upgradeOf(library, words, said);
      if (!match) continue;
      const std::string upgradeId = match->upgrade.value("id", "");
      const std::string better = match->upgrade.value("better", "");
      // The search starts at the plain word itself, so a stronger word said only earlier does not
      // count as taken up.
      const bool saidBetter =
          std::any_of(heard.words.begin() + static_cast<std::ptrdiff_t>(i), heard.words.end(),
                      [&](const HeardWord& w) { return w.text == lowered(better); });
      // The end is the number of words up to and including the plain one: 3 when it is the third
      // word.
      Json c = callout(idFor(live, "upgrade " + upgradeId + " " + said), "upgrade", better, said,
                       match->upgrade.value("reviews", std::int64_t{0}),
                       static_cast<std::int64_t>(i + 1), saidBetter);
      // Only a word not saved yet can be added from the callout.
      if (!match->saved) c["suggestion"] = upgradeId;
      // Saying the same plain word again gives the same callout id, so the first callout stays,
      // with the position of the first saying.
      const bool shown = std::any_of(live.callouts.begin(), live.callouts.end(),
                                     [&](const Json& x) { return x["id"] == c["id"]; });
      if (!shown) live.callouts.push_back(std::move(c));
      // Unlike the callout's key, this one includes the occurrence, so each saying has its own
      // chip id and a pick belongs to one saying.
      const std::string key = "chip " + upgradeId + " " + said + " " + std::to_string(occurrence);
      // Overwritten at each match, which leaves at most one chip, for the last plain word heard.
      latest = {LiveChip{idFor(live, key), better, upgradeId, match->saved, said, occurrence}};
    }
    live.chips = std::move(latest);
  }
  // The chip spoken: the one picked, or one whose word the user said after it was offered.
  live.spoken.reset();
  for (const auto& chip : live.chips) {
    // Comparing ids works across calls because idFor returns the same id for the same saying. A
    // pick whose chip is no longer shown does not set the spoken chip, but stays in the chosen
    // list for withChoices.
    const bool picked = std::any_of(live.chosen.begin(), live.chosen.end(),
                                    [&](const LiveChip& c) { return c.id == chip.id; });
    const bool said = std::any_of(heard.words.begin(), heard.words.end(),
                                  [&](const HeardWord& w) { return w.text == lowered(chip.text); });
    if (picked || said) live.spoken = chip.id;
  }
  const auto rate = speakingRate(heard);
  live.speed.reset();
  // The exact rate is compared with the limit; only the shown value is rounded to one decimal, so
  // 182.46 becomes 182.5.
  if (rate && live.speedLimit && *rate > *live.speedLimit) live.speed = std::round(*rate * 10) / 10;
  // Silence before the first word is not a struggle, hence the test for words.
  const bool pausing = !heard.words.empty() && heard.silentMs >= kLongPauseMs;
  const bool pausedLately =
      std::any_of(heard.pauses.begin(), heard.pauses.end(), [&](const Pause& p) {
        // A long pause at 12000 ms keeps showing until the audio passes 17000 ms.
        return p.lengthMs >= kLongPauseMs && p.atMs + kRecentStruggleMs >= heard.audioMs;
      });
  const std::size_t recent =
      heard.words.size() > kRecentWords ? heard.words.size() - kRecentWords : 0;
  live.struggling = pausing || pausedLately || repeats(heard.words, recent);
}

// An id that is not among the chips shown changes nothing. The chip pointer stays good through the
// erase below, which touches only the chosen list.
bool chooseChip(LiveDictation& live, const std::string& chipId) {
  const LiveChip* chip = chipById(live, chipId);
  if (!chip) return false;
  // A later pick for the same saying replaces an earlier one.
  std::erase_if(live.chosen, [&](const LiveChip& c) {
    return c.plain == chip->plain && c.occurrence == chip->occurrence;
  });
  live.chosen.push_back(*chip);
  live.spoken = chip->id;
  return true;
}

// The pointer is into live.chips, so it must not be kept past the next hearLive, which replaces
// that list.
const LiveChip* chipById(const LiveDictation& live, const std::string& id) {
  for (const auto& chip : live.chips) {
    if (chip.id == id) return &chip;
  }
  return nullptr;
}

// Callouts for words already saved carry no suggestion, so they yield nothing here.
std::optional<std::string> upgradeOfCallout(const LiveDictation& live, const std::string& id) {
  for (const auto& c : live.callouts) {
    if (c.value("id", "") == id && c.contains("suggestion")) return c["suggestion"];
  }
  return std::nullopt;
}

std::string withChoices(const LiveDictation& live, std::string_view text) {
  auto said = tokens(text);
  for (const auto& chip : live.chosen) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < said.size(); ++i) {
      if (lowered(said[i]) == chip.plain) at.push_back(i);
    }
    // A pick whose plain word is not in this text is skipped. The test also keeps at.size() - 1
    // below from wrapping around at zero.
    if (at.empty()) continue;
    // The final transcript may hear the words a little differently from the partial one the
    // chip was picked on: then the last saying is the one replaced.
    said[at[std::min(chip.occurrence, at.size() - 1)]] = chip.text;
  }
  std::string out;
  // Words are joined with single spaces, so extra spaces in the text are lost even when nothing
  // was picked.
  for (const auto& w : said) out += (out.empty() ? "" : " ") + w;
  return out;
}

void reachMilestones(LiveDictation& live, std::int64_t wordsBefore, std::int64_t wordsAfter,
                     std::int64_t newStreak) {
  std::optional<std::int64_t> reached;
  for (const auto m : wordMilestones()) {
    // The count before is excluded and the count after included, so a milestone is not reported
    // again by the next dictation. Going from 90 to 510 words passes 100 and 500, and only 500 is
    // kept.
    if (wordsBefore < m && m <= wordsAfter) reached = m;
  }
  if (reached) {
    live.milestones.push_back(callout(idFor(live, "milestone"), "milestone",
                                      withThousands(*reached), "words dictated", 0, 0, false));
  }
  const auto& days = streakMilestones();
  // The 0 passed for a dictation that is not the first of its day is not in the list, so it adds
  // no callout.
  if (std::find(days.begin(), days.end(), newStreak) != days.end()) {
    live.milestones.push_back(callout(idFor(live, "streak"), "streak", std::to_string(newStreak),
                                      "day streak", 0, 0, false));
  }
}

Json sessionState(const LiveDictation& live) {
  Json state = Json::object();
  state["session"] = live.session;
  state["callouts"] = live.callouts;
  // Milestones follow the callouts in the copy only; live.callouts itself is unchanged.
  for (const auto& m : live.milestones) state["callouts"].push_back(m);
  state["chips"] = Json::array();
  for (const auto& chip : live.chips) {
    state["chips"].push_back(Json::object({{"id", chip.id}, {"text", chip.text}}));
  }
  // The spoken chip and the speed are left out of the record when unset, rather than written as
  // null.
  if (live.spoken) state["spoken"] = *live.spoken;
  state["struggling"] = live.struggling;
  if (live.speed) state["speed"] = *live.speed;
  state["heard"] = live.heard;
  state["due"] = live.due;
  state["news"] = live.news;
  return state;
}

// The spoken chip needs no test of its own, as it is set only from a chip in live.chips.
bool hasContent(const LiveDictation& live) {
  return !live.heard.empty() || !live.callouts.empty() || !live.milestones.empty() ||
         !live.chips.empty() || !live.due.empty() || live.news || live.struggling ||
         live.speed.has_value();
}

}  // namespace backend
