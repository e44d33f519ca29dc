#pragma once
// The estimate of a user's active vocabulary (`ActiveVocabulary`), from the distinct words they
// have dictated and how often each is said in spoken English.
//
// The estimator. The frequency list is cut into bands of 1,000 ranks. For a sample of N ranked
// words said, a speaker who uses every word of a band would be expected to say
//   E(N) = sum over the band's words of 1 - exp(-N * p)
// distinct words of it, p being the word's share of the corpus. The share of the band the user
// uses is then the distinct band words they did say over E(N), at most 1. Bands with too little
// to expect (E below kPoolExpected) are pooled with the next ones until the pool expects enough;
// the rarest pool, which never does, is counted over kPoolExpected instead, so that one rare word
// cannot stand for a thousand. The estimate is the sum of the shares times 1,000.
//
// Its stages, as the vocabulary card shows them: until `firstRangeWords` words are dictated only
// the words still needed; then a first range (the estimate ± a wide margin) until the estimate
// settles after `settleDays` days with dictation and `settleWords` words; then one point per day
// with dictation (the estimate over everything said up to the end of that day) and a likely range.
#include <cstdint>
#include <span>

#include "core/protocol.hpp"
#include "core/stats.hpp"
#include "core/store.hpp"
#include "core/words.hpp"

namespace backend {

struct EstimateRules {
  std::int64_t firstRangeWords = 5000;
  std::int64_t settleWords = 25000;
  std::int64_t settleDays = 14;
};

// The bands' corpus shares, computed once per table.
class VocabularyModel {
 public:
  explicit VocabularyModel(const WordTable& words);
  // The estimate for N ranked words said, with `distinct[b]` distinct words of band b among them.
  double estimate(double n, std::span<const std::int64_t> distinct) const;
  std::size_t bands() const { return bands_.size(); }

 private:
  struct Share {
    double p;
    double words;  // how many of the band's words have that share
  };
  std::vector<std::vector<Share>> bands_;
};

// The `ActiveVocabulary` record for a history (oldest first), with `seeded` points (a list of
// `VocabularyPoint`) before the computed ones.
Json activeVocabulary(const WordTable& words, const VocabularyModel& model,
                      std::span<const DatedText> history, const OffsetAt& offsetSeconds,
                      const EstimateRules& rules, const Json& seeded);

}  // namespace backend
