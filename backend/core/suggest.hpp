#pragma once
// Stronger words for the user: the analysis of recent dictations that offers them, the starter
// words of onboarding, and the `Upgrade` records they become.
#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/protocol.hpp"
#include "core/store.hpp"
#include "core/words.hpp"

namespace backend {

// An `Upgrade` record for a plain word and one of its offers, not reviewed yet and due now.
Json upgradeRecord(const std::string& id, std::string_view plain, const WordTable::Offer& offer,
                   std::string example, Millis now);

// Finds up to `limit` new upgrades in recent dictations (oldest first): the plain words said most
// often (at least twice), each with its first offer that is not `taken` (words already suggested,
// saved or dismissed, in lower case) and that the user does not say already; the example is the
// latest dictation that says the plain word, cut to the words around it.
std::vector<Json> findUpgrades(const WordTable& words, std::span<const DatedText> recent,
                               const std::set<std::string>& taken, Millis now, std::size_t limit);

// The onboarding's starter upgrades (`id`, `plain`, `better`): the most said plain verbs with
// an offer, one offer each. Their ids stay the same from one start to the next.
Json starterUpgrades(const WordTable& words, std::size_t count);
// The `Upgrade` a picked starter becomes.
std::optional<Json> starterUpgrade(const WordTable& words, const Json& starter, Millis now);

// The upgrade for a word the user typed to learn: the word as `better`, a more common word of the
// same meaning as `plain` (the word itself when there is none), its definition and example.
std::optional<Json> typedUpgrade(const WordTable& words, std::string_view typed,
                                 const std::string& id, Millis now);

}  // namespace backend
