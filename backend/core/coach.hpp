#pragma once
// What the coaching engine answers while a dictation runs and right after it: the upgrade of a
// plain word (for chips), the saved words due at the start of a recording, and the reviews a
// dictation's text earns. Each works on an account's library document (`Backend::loadLibrary`);
// those that change it say so, and the caller saves it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "core/protocol.hpp"
#include "core/words.hpp"

namespace backend {

struct UpgradeMatch {
  Json upgrade;        // the `Upgrade` record as the library holds it
  bool saved = false;  // saved by the user; otherwise only offered (suggested)
};

// The upgrade that replaces `word` as said (any case, any inflection the tables know), saved ones
// before offered ones; nothing for a word no upgrade replaces.
std::optional<UpgradeMatch> upgradeOf(const Json& library, const WordTable& words,
                                      std::string_view word);

// The saved words to show as due at the start of a recording: at most four reviews, due by now,
// and not shown within the library's `rules.shownCooldown`; never-shown first, then by `shownAt`,
// then by `dueAt` (the client's own order). Each is an `Upgrade` record.
std::vector<Json> dueWords(const Json& library, Millis now);

// Marks saved words as shown now (the `showing` message's words); true when any changed.
bool markShown(Json& library, std::span<const std::string> ids, Millis now);

struct Reviewed {
  std::string id;            // the saved upgrade's id
  std::string better;        // the word the user said
  std::int64_t reviews = 0;  // its reviews after this dictation
  bool counted = false;      // this dictation counted a review (it was due)
};

// The saved words the user said on their own in a dictation's text. Each one that was due counts
// a review: `reviews` + 1 and the next `dueAt` by the review steps (1, 3, 7, 14 days); more than
// four reviews make it learned. Changes `library` when a review counted.
std::vector<Reviewed> reviewSaid(Json& library, const WordTable& words, std::string_view text,
                                 Millis now);

}  // namespace backend
