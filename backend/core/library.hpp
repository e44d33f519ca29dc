#pragma once
// Each account's library as the backend keeps it (one JSON document), the commands that edit it,
// and the `Library` record sent to the client. Records that come from outside are checked before
// they are kept: one bad record would make every later `library` event unreadable for the client.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/protocol.hpp"
#include "core/text.hpp"
#include "core/words.hpp"

namespace backend {

Json defaultLibrary();
// A seeded library: its known lists and settings checked, over the defaults.
Result<Json> seededLibrary(const Json& seed, Millis now);

// Applies one command that edits only the library; false when the command is not one of those.
// `starters` are the onboarding's starter upgrades when the library holds none of its own.
Result<bool> applyLibraryCommand(Json& library, const CommandMessage& command, Millis now,
                                 const WordTable& words, const Json& starters);

// What the `Library` record shows beyond the document and the statistics.
struct LibraryExtras {
  bool analyzing = false;       // an analysis of recent dictations runs now
  bool wordListMissing = true;  // the coaching engine has no word table
  Json starters = Json::array();
  std::optional<Json> activeVocabulary;
};
Json libraryRecord(const Json& library, Json stats, const LibraryExtras& extras);

// The engine's own part of the library document (never sent): `wordsSince` (English words
// dictated since the last analysis), `dismissed` (stronger words not to offer again, lower case),
// `unseen` (suggestions new since the user last looked) and `points` (seeded estimate points).
Json& coachState(Json& library);
// Every stronger and plain word the library already suggests, saves or has dismissed (lower case).
std::set<std::string> takenWords(const Json& library);

std::vector<SnippetRule> snippetRules(const Json& library);
bool settingOn(const Json& library, const char* key, bool fallback);
// Counts the dictionary words said in a final text (`said`: count and last date).
void countSaidTerms(Json& library, const std::string& text, Millis at);

}  // namespace backend
