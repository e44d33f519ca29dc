/*
 * Matches spoken words to an account's library document and keeps the review schedule inside that
 * same JSON. `dueWords` picks the records to show; `markShown` stamps `shownAt`, which the next
 * `dueWords` reads as a cooldown. `reviewSaid` pushes `dueAt` forward, and that keeps a word out
 * of `dueWords` until the date comes. Dates are ISO text in the document and `Millis` in this
 * code.
 */
#include "core/coach.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include "core/text.hpp"

namespace backend {
namespace {

// Days until the next review after the first, second, third and fourth; a fifth review makes the
// word learned. The client knows only how many steps there are.
constexpr std::array<std::int64_t, 4> kReviewSteps = {1, 3, 7, 14};

std::string lowered(std::string_view text) {
  std::string out(text);
  // `std::tolower` is undefined for negative values, which a plain char can hold for non-ASCII
  // bytes, hence the cast.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A missing, non-string or unparsable date gives the fallback, so the caller decides what that
// means: `now` for `dueAt` makes a word without a date due at once.
Millis dateField(const Json& record, const char* key, Millis fallback) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return fallback;
  return parseIsoDate(it->get<std::string>()).value_or(fallback);
}

// The forms a word stands for: itself and its dictionary forms.
std::set<std::string> formsOf(const WordTable& words, std::string_view word) {
  std::set<std::string> forms = {std::string(word)};
  for (const auto lemma : words.lemmas(word)) forms.emplace(lemma);
  return forms;
}

// Whether the phrase (one word or several) occurs in the said words, any inflection of a one-word
// phrase included.
bool saysPhrase(const std::vector<std::string>& said, const std::set<std::string>& saidForms,
                const WordTable& words, const std::string& phrase) {
  const auto parts = foldedWords(phrase);
  if (parts.empty()) return false;
  if (parts.size() == 1) {
    // Dictionary forms are taken on both sides: `saidForms` holds those of the spoken words, and
    // the loop below tries those of the phrase, so two different inflections meet at a shared
    // lemma.
    if (saidForms.count(parts[0])) return true;
    for (const auto lemma : words.lemmas(parts[0])) {
      if (saidForms.count(std::string(lemma))) return true;
    }
    return false;
  }
  // A longer phrase must occur as an unbroken run of the same words; inflections do not count
  // here.
  return std::search(said.begin(), said.end(), parts.begin(), parts.end()) != said.end();
}

}  // namespace

std::optional<UpgradeMatch> upgradeOf(const Json& library, const WordTable& words,
                                      std::string_view word) {
  const auto said = foldedWords(word);
  // Only a single word can be looked up; empty text or several words give no match.
  if (said.size() != 1) return std::nullopt;
  const std::set<std::string> forms = formsOf(words, said[0]);
  for (const bool saved : {true, false}) {
    for (const auto& upgrade : library.value(saved ? "saved" : "suggested", Json::array())) {
      std::vector<std::string> plain = {lowered(upgrade.value("plain", ""))};
      for (const auto& weaker : upgrade.value("weaker", Json::array())) {
        if (weaker.is_string()) plain.push_back(lowered(weaker.get<std::string>()));
      }
      for (const auto& p : plain) {
        if (forms.count(p)) return UpgradeMatch{upgrade, saved};
      }
    }
  }
  return std::nullopt;
}

std::vector<Json> dueWords(const Json& library, Millis now) {
  const double cooldown = library.value("rules", Json::object()).value("shownCooldown", 43200.0);
  struct Due {
    Millis shown, due;
    const Json* upgrade;
  };
  std::vector<Due> due;
  const auto saved = library.find("saved");
  if (saved == library.end() || !saved->is_array()) return {};
  for (const auto& upgrade : *saved) {
    if (upgrade.value("reviews", 0) > static_cast<std::int64_t>(kReviewSteps.size())) continue;
    const Millis dueAt = dateField(upgrade, "dueAt", now);
    // The minimum value stands for never shown. It sorts ahead of real dates, and the cooldown
    // test below must skip it.
    const Millis shownAt = dateField(upgrade, "shownAt", std::numeric_limits<Millis>::min());
    if (dueAt > now) continue;
    if (shownAt != std::numeric_limits<Millis>::min() &&
        shownAt + static_cast<Millis>(cooldown * 1000) > now) {
      continue;
    }
    due.push_back({shownAt, dueAt, &upgrade});
  }
  std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
    return a.shown != b.shown ? a.shown < b.shown : a.due < b.due;
  });
  std::vector<Json> out;
  for (const auto& d : due) out.push_back(*d.upgrade);
  return out;
}

bool markShown(Json& library, std::span<const std::string> ids, Millis now) {
  bool changed = false;
  for (auto& upgrade : library["saved"]) {
    if (std::find(ids.begin(), ids.end(), upgrade.value("id", "")) == ids.end()) continue;
    upgrade["shownAt"] = formatIsoMillis(now);
    changed = true;
  }
  return changed;
}

std::vector<Reviewed> reviewSaid(Json& library, const WordTable& words, std::string_view text,
                                 Millis now) {
  std::vector<Reviewed> out;
  const auto said = foldedWords(text);
  // Checking for "saved" first keeps the `[]` below from inserting an empty entry.
  if (said.empty() || !library.contains("saved")) return out;
  std::set<std::string> saidForms;
  for (const auto& w : said) saidForms.merge(formsOf(words, w));
  for (auto& upgrade : library["saved"]) {
    const std::string better = upgrade.value("better", "");
    if (!saysPhrase(said, saidForms, words, better)) continue;
    Reviewed r{upgrade.value("id", ""), better, upgrade.value("reviews", std::int64_t{0}), false};
    const bool learned = r.reviews > static_cast<std::int64_t>(kReviewSteps.size());
    // A word said before it is due is still returned, with `counted` false and its record
    // untouched. A count moves `dueAt` at least a day ahead, so repeating the word soon after
    // earns nothing more.
    if (!learned && dateField(upgrade, "dueAt", now) <= now) {
      r.reviews += 1;
      r.counted = true;
      // Review 1 takes index 0, one day. Going from 4 to 5 is capped at index 3, so 14 days are
      // written although the word now counts as learned.
      const auto step = kReviewSteps[static_cast<std::size_t>(
          std::min<std::int64_t>(r.reviews, kReviewSteps.size()) - 1)];
      upgrade["reviews"] = r.reviews;
      upgrade["dueAt"] = formatIsoMillis(now + step * kDayMillis);
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace backend
