/*
 * Cuts text into words and builds everything else on that cut: snippet replacement, the closing
 * command, capitals and the word figures. Each word carries its byte range and a folded copy, so
 * comparisons use the folded form while edits work on the original bytes. The ranges fit only the
 * string they were cut from, so edits build a new string, overwrite single bytes in place, or cut
 * the tail once.
 */
#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace backend {
namespace {

// `end` is one past the last byte: "Hi, Bob" gives {0, 2, "hi"} and {4, 7, "bob"}.
struct Word {
  std::size_t begin, end;  // byte range in the text
  std::string folded;      // lower case, letters, digits and apostrophes only
};

// Bytes from 0x80 up are the parts of multi-byte UTF-8 characters, so "café" stays one word.
bool isWordByte(unsigned char c) {
  return std::isalnum(c) || c == '\'' || c >= 0x80;
}

std::vector<Word> words(std::string_view text) {
  std::vector<Word> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !isWordByte(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t begin = i;
    std::string folded;
    while (i < text.size() && isWordByte(static_cast<unsigned char>(text[i]))) {
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
      ++i;
    }
    // Empty only when the skip above ran to the end of the text over closing spaces or
    // punctuation.
    if (!folded.empty()) out.push_back({begin, i, std::move(folded)});
  }
  return out;
}

}  // namespace

std::string applySnippets(std::string_view text, const std::vector<SnippetRule>& snippets) {
  struct Rule {
    std::vector<std::string> trigger;
    const std::string* text;
  };
  std::vector<Rule> rules;
  for (const auto& s : snippets) {
    Rule rule{{}, &s.text};
    for (auto& w : words(s.trigger)) rule.trigger.push_back(std::move(w.folded));
    // A trigger without words is dropped: it would match at every place and advance `i` by
    // nothing, so the loop below would not end.
    if (!rule.trigger.empty()) rules.push_back(std::move(rule));
  }
  // Longest first, so "my email address" is tried before "my email"; among equal lengths the
  // earlier snippet wins.
  std::stable_sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) {
    return a.trigger.size() > b.trigger.size();
  });
  const std::vector<Word> said = words(text);
  std::string out;
  std::size_t copied = 0, i = 0;
  while (i < said.size()) {
    const Rule* match = nullptr;
    for (const auto& rule : rules) {
      if (i + rule.trigger.size() > said.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < rule.trigger.size() && same; ++k) {
        same = said[i + k].folded == rule.trigger[k];
      }
      if (same) {
        match = &rule;
        break;
      }
    }
    if (!match) {
      ++i;
      continue;
    }
    // With "my sig" standing for "Al", "add my sig!" copies "add ", then "Al", and `copied` moves
    // to 10, leaving "!" for the final append. Inserted text is not searched again.
    out.append(text.substr(copied, said[i].begin - copied));
    out += *match->text;
    copied = said[i + match->trigger.size() - 1].end;
    i += match->trigger.size();
  }
  out.append(text.substr(copied));
  return out;
}

bool takeSendIt(std::string& text) {
  const std::vector<Word> said = words(text);
  if (said.size() < 2 || said[said.size() - 2].folded != "send" || said.back().folded != "it") {
    return false;
  }
  std::size_t cut = said[said.size() - 2].begin;
  // The spaces and commas that led into the command go too, but other marks stay: "See you, send
  // it." becomes "See you", and "Done. Send it" becomes "Done.".
  while (cut > 0 &&
         (std::isspace(static_cast<unsigned char>(text[cut - 1])) || text[cut - 1] == ',')) {
    --cut;
  }
  text.erase(cut);
  return true;
}

std::string formatTranscript(std::string_view text) {
  std::string out(text);
  // Overwriting one byte with another moves nothing, so the ranges stay right while `out` changes.
  for (const auto& w : words(out)) {
    if (w.folded == "i" || w.folded.starts_with("i'")) out[w.begin] = 'I';
  }
  // Digits and punctuation are passed over, so "3 apples" becomes "3 Apples". A byte from 0x80 up
  // ends the search, so the letter after an accented first one is not capitalised instead.
  const auto first = std::find_if(out.begin(), out.end(),
                                  [](unsigned char c) { return std::isalpha(c) || c >= 0x80; });
  if (first != out.end())
    *first = static_cast<char>(std::toupper(static_cast<unsigned char>(*first)));
  return out;
}

// The nearest character before `at` (or after, with `step` +1) that is not a space is a pause
// mark, or there is none.
bool pauseMark(std::string_view text, std::size_t at, int step) {
  static constexpr std::string_view kMarks = ",;:-.!?";
  // `at` is a word's `begin` or its `end`, which is already one past it, so only the backward walk
  // starts a byte earlier. The index is signed so that it can pass below 0 and end the loop.
  for (auto i = static_cast<std::ptrdiff_t>(at) + (step < 0 ? -1 : 0);
       i >= 0 && i < static_cast<std::ptrdiff_t>(text.size()); i += step) {
    const char c = text[static_cast<std::size_t>(i)];
    if (c == ' ' || c == '\t' || c == '\n') continue;
    return kMarks.find(c) != std::string_view::npos;
  }
  return true;  // the start or the end of the text
}

TextFigures countText(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kFillers = {"um", "uh",  "er", "erm",
                                                               "ah", "hmm", "mm", "uhm"};
  // "like" is not in the list, so it cannot vouch for another: in "um like like" only the first
  // "like" counts.
  const auto filler = [](const std::string& w) {
    return std::find(kFillers.begin(), kFillers.end(), w) != kFillers.end();
  };
  TextFigures figures;
  const std::vector<Word> said = words(text);
  for (std::size_t i = 0; i < said.size(); ++i) {
    ++figures.words;
    // "like" is a filler where it stands alone: set off by pauses on both sides ("it was, like,
    // huge") or next to another filler ("um like"), not where it means something ("I like it").
    const bool looseLike =
        said[i].folded == "like" &&
        ((pauseMark(text, said[i].begin, -1) && pauseMark(text, said[i].end, +1)) ||
         (i > 0 && filler(said[i - 1].folded)) ||
         (i + 1 < said.size() && filler(said[i + 1].folded)));
    if (filler(said[i].folded) || looseLike) ++figures.fillers;
    // Counted apart from fillers: "um um" is two words, two fillers and one repetition.
    if (i > 0 && said[i].folded == said[i - 1].folded) ++figures.repetitions;
  }
  return figures;
}

std::vector<std::string> foldedWords(std::string_view text) {
  std::vector<std::string> out;
  for (auto& w : words(text)) out.push_back(std::move(w.folded));
  return out;
}

}  // namespace backend
