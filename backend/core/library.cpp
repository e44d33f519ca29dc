/*
 * Keeps a user's library as one JSON document: builds it from defaults and a seed, changes it by
 * commands, and derives the record handed out. Whole records that arrive in a seed or a command
 * are checked against the field tables before they are stored, which lets later code read their
 * required fields directly. Lists are searched by id, and coachState puts the coach part in order
 * before commands change it. Words from suggested, saved and dismissed upgrades together form the
 * set that takenWords answers.
 */
#include "core/library.hpp"

#include "core/suggest.hpp"

#include <algorithm>
#include <cctype>

namespace backend {
namespace {

// An id and a date are strings that must also parse as such; the other kinds test the JSON type
// alone.
enum class Kind { id, string, integer, number, boolean, date, strings };

struct Field {
  const char* name;
  Kind kind;
  bool optional = false;
};

bool fits(const Json& v, Kind kind) {
  switch (kind) {
    case Kind::id:
      return v.is_string() && normaliseId(v.get<std::string>()).has_value();
    case Kind::string:
      return v.is_string();
    case Kind::integer:
      // A number written as 3.0 is a float in JSON terms and does not pass as an integer.
      return v.is_number_integer();
    case Kind::number:
      return v.is_number();
    case Kind::boolean:
      return v.is_boolean();
    case Kind::date:
      return v.is_string() && parseIsoDate(v.get<std::string>()).has_value();
    case Kind::strings:
      return v.is_array() &&
             std::all_of(v.begin(), v.end(), [](const Json& s) { return s.is_string(); });
  }
  return false;
}

// Checks a record's fields; answers it with its ids in lower case and unknown fields kept.
Result<Json> checked(const Json& value, const std::vector<Field>& fields, const std::string& path) {
  if (!value.is_object()) return fail(path + ": expected an object");
  // The checks write to a copy, so the caller's value stays as it was even when a later field
  // fails.
  Json out = value;
  for (const auto& f : fields) {
    const auto it = value.find(f.name);
    if (it == value.end() || it->is_null()) {
      if (f.optional) {
        // An optional field sent as null is removed, so a stored optional field is either absent
        // or of the right type.
        out.erase(f.name);
        continue;
      }
      return fail(path + "." + f.name + ": missing");
    }
    if (!fits(*it, f.kind)) return fail(path + "." + f.name + ": wrong type");
    // Ids are stored in their normalised form because findById compares them exactly.
    if (f.kind == Kind::id) out[f.name] = *normaliseId(it->get<std::string>());
  }
  return out;
}

const std::vector<Field> kTerm = {{"id", Kind::id},
                                  {"text", Kind::string},
                                  {"heard", Kind::string, true},
                                  {"added", Kind::date, true}};
const std::vector<Field> kSnippet = {
    {"id", Kind::id}, {"trigger", Kind::string}, {"text", Kind::string}};
const std::vector<Field> kSpelling = {{"id", Kind::id},
                                      {"word", Kind::string},
                                      {"heard", Kind::string},
                                      {"reason", Kind::string},
                                      {"example", Kind::string, true}};
// reviews and dueAt are required even for an upgrade that is only suggested; addUpgrade sets both
// afresh when the upgrade is saved.
const std::vector<Field> kUpgrade = {{"id", Kind::id},
                                     {"plain", Kind::string},
                                     {"better", Kind::string},
                                     {"weaker", Kind::strings, true},
                                     {"note", Kind::string},
                                     {"example", Kind::string},
                                     {"reviews", Kind::integer},
                                     {"dueAt", Kind::date},
                                     {"shownAt", Kind::date, true},
                                     {"startShows", Kind::integer, true},
                                     {"translations", Kind::strings, true}};
const std::vector<Field> kStarter = {
    {"id", Kind::id}, {"plain", Kind::string}, {"better", Kind::string}};
// The required settings must come with every settings command, since the command replaces the
// whole object. A seed may leave them out, because it is merged over the defaults first.
const std::vector<Field> kSettings = {{"suggestions", Kind::boolean},
                                      {"triggerPhrases", Kind::string},
                                      {"format", Kind::boolean},
                                      {"translation", Kind::boolean},
                                      {"nativeLanguage", Kind::string, true},
                                      {"vocabularyGame", Kind::boolean},
                                      {"smartMatching", Kind::boolean},
                                      {"dueTranslations", Kind::boolean},
                                      {"speedLimit", Kind::boolean},
                                      {"funnyEvents", Kind::boolean, true},
                                      {"advancedFallback", Kind::boolean, true},
                                      {"sendIt", Kind::boolean, true},
                                      {"saveRecordings", Kind::boolean, true},
                                      {"chatNames", Kind::boolean, true},
                                      {"chatSuggestions", Kind::boolean, true},
                                      {"learnEdits", Kind::boolean, true},
                                      {"learning", Kind::string, true}};

Result<Json> checkedList(const Json& value, const std::vector<Field>& fields,
                         const std::string& path) {
  if (!value.is_array()) return fail(path + ": expected a list");
  Json out = Json::array();
  for (std::size_t i = 0; i < value.size(); ++i) {
    // One bad item fails the whole list, and the index goes into the message, as in
    // "terms[2].text: missing".
    auto item = checked(value[i], fields, path + "[" + std::to_string(i) + "]");
    if (!item) return fail(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

// Answers the first item with that id, or end(). The iterator is good only until the list next
// grows or shrinks, so callers copy what they need before they erase.
Json::iterator findById(Json& list, const std::string& id) {
  return std::find_if(list.begin(), list.end(),
                      [&](const Json& item) { return item.value("id", "") == id; });
}

bool removeById(Json& list, const std::string& id) {
  const auto it = findById(list, id);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

void insertAt(Json& list, Json item, std::int64_t at) {
  // An item whose id is already in the list is left where it is, so restoring the same record
  // twice does not duplicate it.
  if (findById(list, item["id"].get<std::string>()) != list.end()) return;
  // The index comes from the client and the list may have changed since: in a list of 4, an index
  // of 10 becomes 4 (the end) and -3 becomes 0.
  const auto index = std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(list.size()));
  list.insert(list.begin() + index, std::move(item));
}

std::string lower(std::string text) {
  // tolower is undefined for negative values, hence the cast to unsigned char. It works on single
  // bytes, so in the C locale only ASCII letters change.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Holds each top-level key that the code below indexes directly. libraryRecord, for one, reads
// "rules" from a const library, where the key has to exist, so a key used that way needs a default
// here.
Json defaultLibrary() {
  return {
      {"terms", Json::array()},
      {"snippets", Json::array()},
      {"said", Json::array()},
      {"suggested", Json::array()},
      {"saved", Json::array()},
      {"spellings", Json::array()},
      {"settings",
       {{"suggestions", false},
        {"triggerPhrases", ""},
        {"format", true},
        {"translation", false},
        {"nativeLanguage", "en"},
        {"vocabularyGame", true},
        {"smartMatching", false},
        {"dueTranslations", false},
        {"speedLimit", false},
        {"funnyEvents", false},
        {"advancedFallback", false},
        {"sendIt", true},
        {"saveRecordings", true},
        {"chatNames", false},
        {"chatSuggestions", false},
        {"learnEdits", true},
        {"learning", "en"}}},
      {"natives",
       {"es", "fr", "de", "it", "pt", "nl", "pl", "ru", "uk", "tr", "ar", "hi", "zh", "ja", "ko"}},
      {"starters", Json::array()},
      {"rules", {{"analysisWords", 500}, {"speedLimit", 170}, {"shownCooldown", 43200}}},
      {"coach",
       {{"wordsSince", 0}, {"dismissed", Json::array()}, {"unseen", 0}, {"points", Json::array()}}},
  };
}

// Lays a seed over the defaults. The lists, settings, said counts and natives can come from the
// seed, while rules and coach keep their default values. The first error ends the work, and no
// half-built library is answered.
Result<Json> seededLibrary(const Json& seed, Millis) {
  if (!seed.is_object()) return fail("library: expected an object");
  Json library = defaultLibrary();
  const std::vector<std::pair<const char*, const std::vector<Field>*>> lists = {
      {"terms", &kTerm},    {"snippets", &kSnippet},   {"suggested", &kUpgrade},
      {"saved", &kUpgrade}, {"spellings", &kSpelling}, {"starters", &kStarter}};
  for (const auto& [key, fields] : lists) {
    // A list that is absent or null keeps its default.
    if (!seed.contains(key) || seed[key].is_null()) continue;
    auto list = checkedList(seed[key], *fields, key);
    if (!list) return fail(list.error());
    library[key] = std::move(*list);
  }
  if (seed.contains("settings")) {
    Json merged = library["settings"];
    if (!seed["settings"].is_object()) return fail("settings: expected an object");
    // The seed's settings win over the defaults one by one, so {"format": false} changes that
    // setting alone. A null replaces the default too: checked then drops the field if it is
    // optional and fails if it is required.
    merged.update(seed["settings"]);
    auto settings = checked(merged, kSettings, "settings");
    if (!settings) return fail(settings.error());
    library["settings"] = std::move(*settings);
  }
  if (seed.contains("said")) {
    if (!seed["said"].is_array()) return fail("said: expected a list");
    for (const auto& s : seed["said"]) {
      // value() throws on anything but an object, so other entries get a null count here and are
      // refused by the check that follows.
      const Json count = s.is_object() ? s.value("count", Json()) : Json();
      // Counts grow with each dictation: far from any overflow.
      if (!s.is_object() || !fits(s.value("term", Json()), Kind::id) ||
          !count.is_number_integer() || count.get<std::int64_t>() < 0 ||
          count.get<std::int64_t>() > 1'000'000'000) {
        return fail("said: each entry needs a term id and a count from 0 to 1000000000");
      }
    }
    library["said"] = seed["said"];
  }
  if (seed.contains("natives")) {
    if (!fits(seed["natives"], Kind::strings)) return fail("natives: expected a list of strings");
    library["natives"] = seed["natives"];
  }
  return library;
}

// Answers a reference into the library after repairing it: a missing or mistyped count becomes 0
// and a missing or mistyped list becomes empty, while other keys stay. Callers can then use the
// four fields without checking them, but the call may change the library.
Json& coachState(Json& library) {
  Json& coach = library["coach"];
  if (!coach.is_object()) coach = Json::object();
  for (const char* count : {"wordsSince", "unseen"}) {
    if (!coach.contains(count) || !coach[count].is_number_integer()) coach[count] = 0;
  }
  for (const char* list : {"dismissed", "points"}) {
    if (!coach.contains(list) || !coach[list].is_array()) coach[list] = Json::array();
  }
  return coach;
}

// Both the plain and the better word of an upgrade count as taken, whether it is suggested or
// saved. The set holds lower-case text, so a word must be lowered before it is looked up.
std::set<std::string> takenWords(const Json& library) {
  std::set<std::string> taken;
  for (const char* list : {"suggested", "saved"}) {
    for (const auto& u : library.value(list, Json::array())) {
      taken.insert(lower(u.value("plain", "")));
      taken.insert(lower(u.value("better", "")));
    }
  }
  const Json coach = library.value("coach", Json::object());
  for (const auto& w : coach.value("dismissed", Json::array())) {
    if (w.is_string()) taken.insert(lower(w.get<std::string>()));
  }
  return taken;
}

// Answers true for a command it knows, even if nothing had to change, false for a kind it does not
// know, and an error for a malformed body. Each branch finishes its checks before it touches the
// library, so a refused command leaves it as it was.
Result<bool> applyLibraryCommand(Json& library, const CommandMessage& command, Millis now,
                                 const WordTable& words, const Json& starters) {
  const Json& body = command.body;
  const std::string& kind = command.kind;
  const std::string today = formatIsoMillis(now);
  if (kind == "settings") {
    const auto it = body.find("settings");
    if (it == body.end()) return fail("settings.settings: missing");
    auto settings = checked(*it, kSettings, "settings.settings");
    if (!settings) return fail(settings.error());
    // This replaces the settings and does not merge them: an optional setting left out of the
    // command is gone afterwards, and settingOn then answers the caller's fallback.
    library["settings"] = std::move(*settings);
    return true;
  }
  if (kind == "restoreUpgrade" || kind == "restoreSpelling") {
    const bool upgrade = kind == "restoreUpgrade";
    const char* key = upgrade ? "upgrade" : "spelling";
    // A missing record turns into null here, which checked reports as "expected an object".
    auto record =
        checked(body.value(key, Json()), upgrade ? kUpgrade : kSpelling, kind + "." + key);
    if (!record) return fail(record.error());
    const auto at = body.find("at");
    if (at == body.end() || !at->is_number_integer()) return fail(kind + ".at: expected an index");
    if (upgrade) {
      // Restoring an upgrade also takes back its dismissal; otherwise takenWords would go on
      // listing the word as turned down. Dismissed words are stored in lower case, so the better
      // word is lowered before the comparison, and repeated entries all go at once.
      Json& dismissed = coachState(library)["dismissed"];
      const std::string better = lower((*record)["better"].get<std::string>());
      dismissed.erase(std::remove(dismissed.begin(), dismissed.end(), Json(better)),
                      dismissed.end());
    }
    insertAt(library[upgrade ? "suggested" : "spellings"], std::move(*record),
             at->get<std::int64_t>());
    return true;
  }
  if (kind == "addTerm" || kind == "addSnippet") {
    const bool term = kind == "addTerm";
    const char* key = term ? "term" : "snippet";
    auto record = checked(body.value(key, Json()), term ? kTerm : kSnippet, kind + "." + key);
    if (!record) return fail(record.error());
    if ((*record)[term ? "text" : "trigger"].get<std::string>().empty()) {
      return fail(kind + ": the text is empty");
    }
    // A date sent by the client is kept. The same holds when the command replaces a term, so a
    // replacement without a date is stamped with the current time.
    if (term && !record->contains("added")) (*record)["added"] = today;
    Json& list = library[term ? "terms" : "snippets"];
    // A known id means an edit: the record is replaced at its place in the list, and sending the
    // same command again adds no second copy.
    const auto existing = findById(list, (*record)["id"].get<std::string>());
    if (existing != list.end()) {
      *existing = std::move(*record);
    } else {
      list.push_back(std::move(*record));
    }
    return true;
  }
  if (kind == "learnEdit") {
    auto word = stringField(body, "word");
    auto heard = stringField(body, "heard");
    if (!word || !heard || word->empty())
      return fail("learnEdit: expected a word and what was heard");
    Json& terms = library["terms"];
    // Terms are compared without regard to case. If the word is already a term, the command
    // succeeds and that term keeps the heard text it has.
    const bool known = std::any_of(terms.begin(), terms.end(), [&](const Json& t) {
      return lower(t.value("text", "")) == lower(*word);
    });
    if (!known)
      terms.push_back({{"id", command.id}, {"text", *word}, {"heard", *heard}, {"added", today}});
    return true;
  }
  // These commands carry nothing but the id of a record. An id that is no longer in its list is
  // not an error, so repeating one of them does no harm.
  static const char* const kById[] = {"dismissUpgrade", "dismissSpelling", "addUpgrade",
                                      "removeUpgrade",  "addSpelling",     "deleteTerm",
                                      "deleteSnippet"};
  if (std::find(std::begin(kById), std::end(kById), kind) != std::end(kById)) {
    auto id = idField(body, "id");
    if (!id) return fail(kind + "." + id.error());
    if (kind == "dismissUpgrade" || kind == "removeUpgrade") {
      // A word the user turned down or gave up is not offered again.
      Json& list = library[kind == "dismissUpgrade" ? "suggested" : "saved"];
      if (const auto it = findById(list, *id); it != list.end()) {
        // This has to come before the removal below, because the word is read from the record that
        // is about to go. An unknown id adds no word.
        coachState(library)["dismissed"].push_back(lower(it->value("better", "")));
      }
    }
    if (kind == "dismissUpgrade") removeById(library["suggested"], *id);
    if (kind == "dismissSpelling") removeById(library["spellings"], *id);
    if (kind == "removeUpgrade") removeById(library["saved"], *id);
    if (kind == "deleteTerm") removeById(library["terms"], *id);
    if (kind == "deleteSnippet") removeById(library["snippets"], *id);
    if (kind == "addUpgrade") {
      Json& saved = library["saved"];
      // Saving an upgrade a second time must not reset its reviews and due date.
      if (findById(saved, *id) != saved.end()) return true;
      // A saved word is due at once: the next recording brings it back.
      Json& suggested = library["suggested"];
      // The library's own starters take precedence over the ones passed in. The list is a copy
      // because findById needs one it may modify, and neither source should change.
      Json offered = library["starters"].empty() ? starters : library["starters"];
      if (const auto it = findById(suggested, *id); it != suggested.end()) {
        // The upgrade is copied out before erase, which ends the iterator's validity. Its review
        // state then starts from zero, without the time it was last shown.
        Json upgrade = *it;
        suggested.erase(it);
        upgrade["reviews"] = 0;
        upgrade["dueAt"] = today;
        upgrade.erase("shownAt");
        saved.push_back(std::move(upgrade));
      } else if (const auto s = findById(offered, *id); s != offered.end()) {
        auto upgrade = starterUpgrade(words, *s, now);
        // When no full upgrade can be made from the starter, a bare one is saved. It still has the
        // fields kUpgrade requires, with note and example left empty.
        if (!upgrade) {
          upgrade = Json{{"id", *id},     {"plain", (*s)["plain"]}, {"better", (*s)["better"]},
                         {"note", ""},    {"example", ""},          {"reviews", 0},
                         {"dueAt", today}};
        }
        saved.push_back(std::move(*upgrade));
      }
    }
    if (kind == "addSpelling") {
      Json& spellings = library["spellings"];
      const auto it = findById(spellings, *id);
      // The suggestion is already gone, for instance because the command came twice, so no second
      // term is made.
      if (it == spellings.end()) return true;
      // The accepted spelling becomes a term under the same id. Its word and heard text are copied
      // before the erase below removes their source.
      library["terms"].push_back(
          {{"id", *id}, {"text", (*it)["word"]}, {"heard", (*it)["heard"]}, {"added", today}});
      spellings.erase(it);
    }
    return true;
  }
  if (kind == "markSeen") {
    coachState(library)["unseen"] = 0;
    return true;
  }
  // False lets the caller tell a kind that is not handled here from a command that failed.
  return false;
}

Json libraryRecord(const Json& library, Json stats, const LibraryExtras& extras) {
  Json out = library;
  // coachState may repair what it is given and the library is const here, so it works on a copy of
  // its own. The other copy becomes the answer, without the coach part.
  Json doc = library;
  const Json coach = coachState(doc);
  out.erase("coach");
  const std::int64_t analysisWords = library["rules"].value("analysisWords", 500);
  out["unseen"] = {{"words", coach["unseen"]}, {"spellings", 0}};
  out["analyzing"] = extras.analyzing;
  // With 500 words needed and 180 said since, 320 remain; at 620 the result stays at 0 and does
  // not turn negative.
  out["wordsUntilAnalysis"] =
      std::max<std::int64_t>(0, analysisWords - coach["wordsSince"].get<std::int64_t>());
  out["stats"] = std::move(stats);
  // An empty list of starters is filled from the extras, much as addUpgrade falls back to the
  // starters it is given, so an offered starter can be found again by its id.
  if (out["starters"].empty()) out["starters"] = extras.starters;
  out["wordListMissing"] = extras.wordListMissing;
  // Without an estimate the key is left out, not sent as null.
  if (extras.activeVocabulary) out["activeVocabulary"] = *extras.activeVocabulary;
  return out;
}

std::vector<SnippetRule> snippetRules(const Json& library) {
  std::vector<SnippetRule> rules;
  for (const auto& s : library.value("snippets", Json::array())) {
    rules.push_back({s.value("trigger", ""), s.value("text", "")});
  }
  return rules;
}

bool settingOn(const Json& library, const char* key, bool fallback) {
  // value() answers a temporary, and binding it to a const reference keeps it alive until the
  // function returns.
  const auto& settings = library.value("settings", Json::object());
  const auto it = settings.find(key);
  // A setting that is absent or not a boolean counts as not set and gives the fallback.
  return it != settings.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Adds how often each term occurs in one text to its running count, so it should be called once
// per dictation: a second call with the same text counts everything again.
void countSaidTerms(Json& library, const std::string& text, Millis at) {
  // The added spaces give a term at the very start or end of the text a neighbour on both sides
  // for the test below.
  const std::string said = " " + lower(text) + " ";
  auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '\''; };
  for (const auto& term : library["terms"]) {
    const std::string word = lower(term.value("text", ""));
    if (word.empty()) continue;
    std::size_t count = 0;
    for (auto pos = said.find(word); pos != std::string::npos; pos = said.find(word, pos + 1)) {
      // Only whole words count: in "start art" the term "art" is found twice but counted once,
      // since a letter precedes the first match. The apostrophe belongs to a word, so "don" is not
      // counted in "don't".
      if (!isWordChar(said[pos - 1]) && !isWordChar(said[pos + word.size()])) ++count;
    }
    // Terms that were not said get no entry, and an existing entry keeps its last date.
    if (count == 0) continue;
    Json& list = library["said"];
    const std::string id = term.value("id", "");
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Json& s) { return s.value("term", "") == id; });
    if (it == list.end()) {
      list.push_back({{"term", id}, {"count", 0}});
      // push_back may move the list's storage, so the iterator is taken again. The new entry
      // starts at 0 and then goes through the same addition as an old one: 4 earlier and 2 now
      // make 6.
      it = list.end() - 1;
    }
    (*it)["count"] = (*it).value("count", 0) + static_cast<std::int64_t>(count);
    (*it)["last"] = formatIsoMillis(at);
  }
}

}  // namespace backend
