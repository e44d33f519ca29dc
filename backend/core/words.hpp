#pragma once
// The coaching engine's word tables: how often each word is said in spoken English (its rank), the
// dictionary forms of each inflected form, what a word means, and the stronger words that may
// replace a plain one. Built once from word-frequency and thesaurus data (tools/wordtable) into
// one file that the backend reads at start.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace backend {

// What the generator puts in the table, keyed by lower-case word.
struct WordMeaning {
  std::string note;     // the definition
  std::string example;  // an example phrase, or empty
  std::string plainer;  // a more common word of the same meaning, or empty
  char pos = 'n';       // n, v, a (adjective) or r (adverb)
};
struct WordOffer {
  std::string better;  // a less common word of the same meaning and part of speech
  WordMeaning meaning;
};
struct WordSource {
  std::uint32_t rank = 0;           // 1 = the most frequent; 0 = not in the frequency list
  std::uint64_t count = 0;          // occurrences in the frequency corpus
  std::vector<std::string> lemmas;  // dictionary forms, when the word is an inflected one
  std::optional<WordMeaning> meaning;
  std::vector<WordOffer> offers;  // when the word is a plain one, best first
};
std::string encodeWordTable(const std::map<std::string, WordSource>& words);

class WordTable {
 public:
  struct Meaning {
    std::string_view note, example, plainer;
    char pos = 'n';
  };
  struct Offer {
    std::string_view better;
    Meaning meaning;
  };

  WordTable() = default;  // knows no word
  static Result<std::shared_ptr<const WordTable>> load(const std::string& path);
  static Result<std::shared_ptr<const WordTable>> decode(std::string bytes);

  bool empty() const { return words_.empty(); }
  std::size_t size() const { return words_.size(); }
  std::uint64_t totalCount() const { return totalCount_; }
  std::size_t bytes() const;  // memory held

  // Lookups take a lower-case word.
  std::uint32_t rank(std::string_view word) const;
  std::uint64_t count(std::string_view word) const;
  // The word's dictionary forms: itself when it is one, then the forms it inflects.
  std::vector<std::string_view> lemmas(std::string_view word) const;
  std::optional<Meaning> meaning(std::string_view word) const;
  std::vector<Offer> offers(std::string_view plain) const;

  // Every ranked word's rank and corpus count, in table order (for the vocabulary estimate).
  template <class F>
  void forEachRanked(F&& visit) const {
    for (const auto& w : words_) {
      if (w.rank > 0) visit(w.rank, countOf(w));
    }
  }
  // Every word with its rank (0 for a word outside the frequency list), in table order.
  template <class F>
  void forEachWord(F&& visit) const {
    for (const auto& w : words_) visit(text(w.text, w.textLength), w.rank);
  }

 private:
  static constexpr std::uint32_t kNone = 0xffffffffu;
  struct Row {
    std::uint32_t text, textLength, rank, countLow, countHigh, lemmas, lemmaCount, meaning, offers,
        offerCount;
  };
  struct MeaningRow {
    std::uint32_t note, noteLength, example, exampleLength, plainer, pos;
  };
  struct OfferRow {
    std::uint32_t better, meaning;
  };
  static std::uint64_t countOf(const Row& r) {
    return (static_cast<std::uint64_t>(r.countHigh) << 32) | r.countLow;
  }
  std::string_view text(std::uint32_t offset, std::uint32_t length) const;
  std::string_view wordText(std::uint32_t index) const;
  const Row* find(std::string_view word) const;
  Meaning meaningAt(std::uint32_t index) const;

  std::string strings_;
  std::vector<Row> words_;  // sorted by text
  std::vector<std::uint32_t> lemmaLinks_;
  std::vector<MeaningRow> meanings_;
  std::vector<OfferRow> offers_;
  std::uint64_t totalCount_ = 0;
};

}  // namespace backend
