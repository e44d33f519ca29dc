#pragma once
// Each account's library as the backend keeps it (one JSON document), the commands that edit it,
// and the `Library` record sent to the client. Records that come from outside are checked before
// they are kept: one bad record would make every later `library` event unreadable for the client.
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/protocol.hpp"
#include "core/text.hpp"

namespace backend {

Json defaultLibrary();
// A seeded library: its known lists and settings checked, over the defaults.
Result<Json> seededLibrary(const Json& seed, Millis now);

// Applies one command that edits only the library; false when the command is not one of those.
Result<bool> applyLibraryCommand(Json& library, const CommandMessage& command, Millis now);

// The `Library` record: the document's lists plus the statistics.
Json libraryRecord(const Json& library, Json stats);

std::vector<SnippetRule> snippetRules(const Json& library);
bool settingOn(const Json& library, const char* key, bool fallback);
// Counts the dictionary words said in a final text (`said`: count and last date).
void countSaidTerms(Json& library, const std::string& text, Millis at);

}  // namespace backend
