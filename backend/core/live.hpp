#pragma once
// Live coaching of one dictation: what the overlay shows while the user speaks and right after,
// sent as the `session` event. The words heard so far, the saved words due for review, an upgrade
// callout with its chip when a plain word with a stronger one is said, a remembered callout when a
// saved word is said, the speed hint, whether the speaker struggles, and word-count and streak
// milestones. Pure: the backend hands in what the recogniser heard and what the library holds.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/coach.hpp"
#include "core/dates.hpp"
#include "core/protocol.hpp"
#include "core/recognizer.hpp"
#include "core/words.hpp"

namespace backend {

// A silence longer than this between two stretches of speech counts as a struggle. The
// recogniser hears a silence only some way into it, so the pause itself is longer still.
constexpr std::int64_t kLongPauseMs = 1500;
// The speed is measured only over at least this many words spoken over this long.
constexpr std::size_t kSpeedMinWords = 6;
constexpr std::int64_t kSpeedMinMs = 2000;

// The counts of words dictated and the days in a row that earn a callout.
const std::vector<std::int64_t>& wordMilestones();
const std::vector<std::int64_t>& streakMilestones();

// Words per minute over the time the words took to say; nothing until enough was said.
std::optional<double> speakingRate(const Hearing& heard);

// A candidate word offered for a plain one the user said.
struct LiveChip {
  std::string id;
  std::string text;            // the stronger word
  std::string upgradeId;       // the upgrade it comes from
  bool saved = false;          // a saved upgrade (else only offered)
  std::string plain;           // the word as said
  std::size_t occurrence = 0;  // which saying of that word (0 = the first)
};

struct LiveDictation {
  std::string session;
  bool vocabulary = false;  // the vocabulary game is on: due words, upgrades, remembered words
  std::optional<double> speedLimit;  // the pace coach is on, above this many words per minute
  Json due = Json::array();          // `DueWord` records shown at the start
  bool news = false;
  std::string heard;
  std::vector<LiveChip> chips;        // for the latest plain word said
  std::vector<LiveChip> chosen;       // picked by the user, in order
  std::optional<std::string> spoken;  // the chip said or picked
  bool struggling = false;
  std::optional<double> speed;
  Json callouts = Json::array();           // about the words said, rebuilt as the words change
  Json milestones = Json::array();         // reached by the finished dictation
  std::map<std::string, std::string> ids;  // a callout's or chip's id by what it is about
};

// A dictation's coaching as it starts, from the library record (settings, rules, saved words and
// what is new) at that moment.
LiveDictation startLive(const std::string& session, const Json& library, Millis now);

// What the recogniser heard so far (or in the end) with the library as it is: the callouts and
// chips for the plain words and saved words said, the speed, the struggle. `reviewed` are the
// saved words said and their reviews, as `reviewSaid` answers them.
void hearLive(LiveDictation& live, const Hearing& heard, const Json& library,
              const WordTable& words, const std::vector<Reviewed>& reviewed);

// The user picked a chip: true when it is one of the chips shown now.
bool chooseChip(LiveDictation& live, const std::string& chipId);
// The chip with that id among those shown now; the upgrade an upgrade callout offers.
const LiveChip* chipById(const LiveDictation& live, const std::string& id);
std::optional<std::string> upgradeOfCallout(const LiveDictation& live, const std::string& id);

// A transcript with each picked chip's word in place of the plain word it was offered for.
std::string withChoices(const LiveDictation& live, std::string_view text);

// Milestones reached by a dictation: the words dictated before and after it, and the streak of
// days when it was the first dictation of its day (0 otherwise).
void reachMilestones(LiveDictation& live, std::int64_t wordsBefore, std::int64_t wordsAfter,
                     std::int64_t newStreak);

// The `SessionState` record of the `session` event.
Json sessionState(const LiveDictation& live);
// Whether the state shows anything at all.
bool hasContent(const LiveDictation& live);

}  // namespace backend
