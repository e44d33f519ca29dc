#pragma once
// What the backend does to a transcript before it becomes a `final`, and the word figures that the
// statistics are computed from.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace backend {

struct SnippetRule {
  std::string trigger;  // the phrase the user says
  std::string text;     // what is pasted instead
};

// Replaces each whole-word, case-insensitive occurrence of a trigger with its text; longer triggers
// win.
std::string applySnippets(std::string_view text, const std::vector<SnippetRule>& snippets);

// Removes a closing "send it" (any case, trailing punctuation ignored); true when it was there.
bool takeSendIt(std::string& text);

// Light formatting of a lower-case transcript: a capital first letter and a capital "I".
std::string formatTranscript(std::string_view text);

struct TextFigures {
  std::int64_t words = 0;
  std::int64_t fillers = 0;      // um, uh, er and the like; "like" where it stands alone
  std::int64_t repetitions = 0;  // a word said twice in a row
};
TextFigures countText(std::string_view text);

// The words of a text in lower case (letters, digits and apostrophes), in order.
std::vector<std::string> foldedWords(std::string_view text);

}  // namespace backend
