// The backend's coaching: the engine's status, the analysis that offers stronger words, the
// active-vocabulary estimate, the words users type to learn, and the knobs that seed all of them.
#include <algorithm>
#include <cstdio>

#include "core/backend.hpp"
#include "core/backend_state.hpp"
#include "core/coach.hpp"
#include "core/crypto.hpp"
#include "core/library.hpp"
#include "core/suggest.hpp"

namespace backend {
namespace {

// Passed to findUpgrades on every run, so one analysis adds at most a few suggestions to a list
// that may hold kSuggestedLimit.
constexpr std::size_t kOffersPerAnalysis = 5;
constexpr std::size_t kSuggestedLimit = 40;    // older suggestions leave the list past this
constexpr std::int64_t kAnalysedWords = 2000;  // the recent history an analysis reads

}  // namespace

// An empty table outranks everything else and gives "off". Otherwise the answer depends only on
// whether the account is in `analyzing_`, so callers must change that set before they send the
// status.
Json Backend::statusFor(AccountId account) const {
  if (words_->empty()) return statusEvent(speechStatus(), "off");
  return statusEvent(speechStatus(), analyzing_.count(account) ? "loading" : "ready");
}

// Adds to the counter inside `library` and leaves saving to the caller. With 480 words counted and
// a limit of 500, a dictation of 30 words makes 510 and returns true. The counter is not reset
// here, so it stays due until finishAnalysis sets it to zero.
bool Backend::countForAnalysis(Json& library, std::int64_t words) {
  Json& coach = coachState(library);
  const std::int64_t since = coach["wordsSince"].get<std::int64_t>() + words;
  coach["wordsSince"] = since;
  return since >= library["rules"].value("analysisWords", std::int64_t{500});
}

void Backend::startAnalysis(AccountId account) {
  // The insert doubles as the guard: it fails while an analysis of this account is running, so a
  // second request ends here. It also comes before the status is sent, which therefore says
  // "loading".
  if (words_->empty() || !analyzing_.insert(account).second) return;
  sendToAccount(account, statusFor(account));
  sendLibrary(account);
  // The latest dictations, up to about kAnalysedWords words, read on a worker.
  auto history = store_.texts(account);
  std::int64_t words = 0;
  std::size_t first = history.size();
  // Walks back from the newest text and counts each one whole, so the total may pass the limit.
  // Texts of 900, 800 and 700 words give 900, 1700 and 2400: all three are kept and the walk
  // stops.
  while (first > 0 && words < kAnalysedWords) {
    --first;
    words += countText(history[first].text).words;
  }
  history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(first));
  // The worker gets its own history, the set of taken words and a share of the table, so it never
  // touches the store or the backend. `self` is a plain pointer and may be used only back on the
  // loop, after the alive flag has been checked.
  workers_.post([words = words_, history = std::move(history),
                 taken = takenWords(loadLibrary(account)), loop = &loop_,
                 alive = std::weak_ptr(alive_), self = this, account] {
    auto found = findUpgrades(*words, history, taken, nowMillis(), kOffersPerAnalysis);
    loop->post([alive, self, account, found = std::move(found)]() mutable {
      if (const auto live = alive.lock(); live && *live)
        self->finishAnalysis(account, std::move(found));
    });
  });
}

void Backend::finishAnalysis(AccountId account, std::vector<Json> found) {
  Json library = loadLibrary(account);
  Json& coach = coachState(library);
  // Words counted while the analysis ran are cleared too, so the next one is a full threshold
  // away.
  coach["wordsSince"] = 0;
  // The library may have changed meanwhile: keep only what is still new.
  const auto taken = takenWords(library);
  Json& suggested = library["suggested"];
  std::int64_t added = 0;
  // Goes backwards because each item is put at the front, which keeps the order of `found`. With
  // A, B found and X already listed, the list becomes B, X and then A, B, X.
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if (taken.count((*it)["plain"].get<std::string>()) ||
        taken.count((*it)["better"].get<std::string>())) {
      continue;
    }
    suggested.insert(suggested.begin(), std::move(*it));
    ++added;
  }
  // New items stand at the front, so the cut takes the oldest: 40 old and 5 new make 45, and the
  // last five go.
  if (suggested.size() > kSuggestedLimit)
    suggested.erase(suggested.begin() + kSuggestedLimit, suggested.end());
  coach["unseen"] = coach["unseen"].get<std::int64_t>() + added;
  saveLibrary(account, library);
  // Must precede statusFor, which would otherwise still report "loading". The library is saved
  // before this because sendLibrary is given only the account.
  analyzing_.erase(account);
  sendToAccount(account, statusFor(account));
  sendLibrary(account);
}

Json Backend::vocabularyFor(AccountId account, std::span<const EntryFigures> figures,
                            const OffsetAt& offset, const Json& library) {
  // The estimate reads every text of the history: it is made again only when the history, the
  // time zone, the rules or the seeded points changed.
  std::int64_t dates = 0, words = 0;
  for (const auto& f : figures) {
    dates += f.date;
    words += f.words;
  }
  // The seeded points go into the key as text, so seeding other points leads to a new estimate
  // even when the history is the same.
  const Json seeded = library.value("coach", Json::object()).value("points", Json::array());
  const auto zone = timeZones_.find(account);
  // Two entries dated 1000 and 2000 with 10 and 20 words start the key with "2 3000 30". `offset`
  // itself is not in the key; the account's zone name stands for it, so the two must agree.
  const std::string key = std::to_string(figures.size()) + " " + std::to_string(dates) + " " +
                          std::to_string(words) + " " +
                          (zone == timeZones_.end() ? "UTC" : zone->second) + " " +
                          std::to_string(estimateRules_.firstRangeWords) + " " +
                          std::to_string(estimateRules_.settleWords) + " " +
                          std::to_string(estimateRules_.settleDays) + " " + toText(seeded);
  // The first call for an account creates an entry with an empty key. A built key is never empty,
  // so that call always computes.
  auto& cached = estimates_[account];
  if (cached.key != key) {
    const auto history = store_.texts(account);
    cached = {
        key, activeVocabulary(*words_, *vocabularyModel_, history, offset, estimateRules_, seeded)};
  }
  return cached.value;
}

// Needs a connection with an account and a command whose id idField accepts, since both are
// dereferenced at once. Each path answers exactly once, with either a word or a reason and null
// for the other.
void Backend::addTypedWord(Connection& c, const CommandMessage& m) {
  const AccountId account = *c.account;
  const std::string id = *idField(m.body, "id");
  // The type is checked first because `value` throws when the field is there but is not a string.
  // Such a field counts as empty text.
  const std::string text = m.body.value("text", Json("")).is_string()
                               ? m.body.value("text", std::string())
                               : std::string();
  auto answer = [&](const Json& word, const Json& reason) {
    sendTo(c.id, {{"wordAdded", {{"id", id}, {"word", word}, {"reason", reason}}}});
  };
  Json library = loadLibrary(account);
  auto upgrade = typedUpgrade(*words_, text, id, nowMillis());
  if (!upgrade) {
    return answer(nullptr, words_->empty() ? "Word suggestions are off"
                                           : "Quillo doesn't know that word yet.");
  }
  Json& saved = library["saved"];
  for (const auto& s : saved) {
    // The id is compared before the word: a repeated command matches its own saved record on both,
    // and must get that word back instead of a refusal.
    if (s.value("id", "") == id) return answer(s, nullptr);  // the same command again
    if (s.value("better", "") == (*upgrade)["better"]) {
      return answer(nullptr, "“" + s.value("better", "") + "” is in your vocabulary already.");
    }
  }
  saved.push_back(*upgrade);
  saveLibrary(account, library);
  answer(*upgrade, nullptr);
  sendLibrary(account);
}

// All changes go into one library in memory that is saved at the end, so a refused seed leaves the
// stored library as it was.
HttpResponse Backend::seedCoaching(const Json& body) {
  if (!body.is_object()) return errorResponse(400, "invalid_request", "expected an object");
  auto account = store_.accountFor(options_.auth.email, options_.auth.name);
  if (!account) return errorResponse(500, "server_error", account.error());
  const Millis now = nowMillis();
  Json library = loadLibrary(account->id);
  Json& coach = coachState(library);
  try {
    // At least 1, because a limit of 0 would make every dictation due. It is read before
    // `wordsUntilAnalysis`, which is worked out from the limit: 100 with 20 words to go sets the
    // counter to 80.
    if (body.contains("analysisWords")) {
      library["rules"]["analysisWords"] =
          std::max<std::int64_t>(1, body["analysisWords"].get<std::int64_t>());
    }
    if (body.contains("wordsUntilAnalysis")) {
      coach["wordsSince"] = library["rules"].value("analysisWords", std::int64_t{500}) -
                            body["wordsUntilAnalysis"].get<std::int64_t>();
    }
    if (body.contains("estimate")) {
      const Json& e = body["estimate"];
      // Fields left out return to their defaults and do not keep their current values. The rules
      // belong to the backend, so they apply to every account.
      estimateRules_ = {e.value("firstRangeWords", EstimateRules{}.firstRangeWords),
                        e.value("settleWords", EstimateRules{}.settleWords),
                        e.value("settleDays", EstimateRules{}.settleDays)};
    }
    if (body.contains("points")) {
      Json points = Json::array();
      for (const auto& p : body["points"]) {
        const auto day = parseIsoDate(p.at("day").get<std::string>());
        if (!day) return errorResponse(400, "invalid_request", "points: a day is not a date");
        points.push_back(
            {{"day", formatIsoMillis(*day)}, {"words", p.at("words").get<std::int64_t>()}});
      }
      coach["points"] = std::move(points);
    }
    // Upgrades by their words, completed from the tables: { plain, better?, saved?, reviews?,
    // dueInDays? (negative: overdue), shownAgo? (seconds) }.
    for (const auto& u : body.value("upgrades", Json::array())) {
      const std::string plain = u.at("plain").get<std::string>();
      const std::string better = u.value("better", "");
      const auto offers = words_->offers(plain);
      // Without `better` the first offer for the plain word is taken.
      const auto offer = std::find_if(offers.begin(), offers.end(), [&](const auto& o) {
        return better.empty() || o.better == better;
      });
      if (offer == offers.end()) {
        return errorResponse(400, "invalid_request", "no offer " + better + " for " + plain);
      }
      Json record = upgradeRecord(randomUuid(), plain, *offer, "", now);
      const bool saved = u.value("saved", false);
      if (saved) {
        record["reviews"] = u.value("reviews", 0);
        // Fractions and negative values work: -1.5 puts the due date a day and a half before now.
        const double days = u.value("dueInDays", 0.0);
        record["dueAt"] = formatIsoMillis(now + static_cast<Millis>(days * kDayMillis));
        if (u.contains("shownAgo")) {
          record["shownAt"] =
              formatIsoMillis(now - static_cast<Millis>(u["shownAgo"].get<double>() * 1000));
        }
      }
      library[saved ? "saved" : "suggested"].push_back(std::move(record));
    }
  } catch (const Json::exception&) {
    // Catches missing required fields as well as wrong types, since `at` throws from the same
    // family of exceptions.
    return errorResponse(400, "invalid_request", "a coaching seed has a value of the wrong type");
  }
  saveLibrary(account->id, library);
  sendLibrary(account->id);
  // Comes after the save because the analysis loads the library again for the words already taken.
  if (body.value("analyze", false)) startAnalysis(account->id);
  return jsonResponse(200, libraryFor(account->id));
}

}  // namespace backend
