/*
 * Estimates how many different words a person uses from their dated dictations, and builds the
 * JSON record that shows it. The model is built once from the word table and keeps only corpus
 * shares per band; an estimate then needs just the number of ranked words said and the distinct
 * words per band. activeVocabulary grows those counters in one pass over the history and asks the
 * model at the end of a local day, so entries must come in date order.
 */
#include "core/estimate.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "core/text.hpp"

namespace backend {
namespace {

constexpr std::uint32_t kBand = 1000;
constexpr double kPoolExpected = 3.0;
constexpr std::uint32_t kRareRank = 2000;  // words past it decide how sure the estimate is

std::int64_t roundTo100(double v) {
  return static_cast<std::int64_t>(std::llround(v / 100.0) * 100);
}

// How far the true figure may lie from the estimate, as a share of it: narrower the more distinct
// rare words there are to go by.
double margin(std::int64_t rareDistinct) {
  // 8 rare words or fewer give the full 0.5, 99 give 1.5 / 10 = 0.15, and from 899 on the floor of
  // 0.05 holds.
  return std::clamp(1.5 / std::sqrt(1.0 + static_cast<double>(rareDistinct)), 0.05, 0.5);
}

Json range(double estimate, double share) {
  // An estimate of 4,230 with a share of 0.15 gives 3,600 to 4,900.
  return {{"low", roundTo100(estimate * (1 - share))},
          {"high", roundTo100(estimate * (1 + share))}};
}

}  // namespace

VocabularyModel::VocabularyModel(const WordTable& words) {
  // Words with the same count have the same share, so each band keeps a count and how many words
  // have it, and estimate() works out one exponential per group.
  std::vector<std::map<std::uint64_t, double>> counts;
  words.forEachRanked([&](std::uint32_t rank, std::uint64_t count) {
    // Ranks start at 1: rank 1000 belongs to band 0, rank 1001 to band 1.
    const std::size_t band = (rank - 1) / kBand;
    if (counts.size() <= band) counts.resize(band + 1);
    counts[band][count] += 1;
  });
  const double total = std::max<double>(1, static_cast<double>(words.totalCount()));
  for (const auto& band : counts) {
    std::vector<Share> shares;
    for (const auto& [count, many] : band)
      shares.push_back({static_cast<double>(count) / total, many});
    bands_.push_back(std::move(shares));
  }
}

double VocabularyModel::estimate(double n, std::span<const std::int64_t> distinct) const {
  double words = 0, pooledExpected = 0, pooledSaid = 0;
  std::size_t pooledBands = 0;
  for (std::size_t b = 0; b < bands_.size(); ++b) {
    // expm1 keeps its precision when n * p is tiny, where 1 - exp(-n * p) would round away to
    // nothing.
    for (const auto& s : bands_[b]) pooledExpected += s.words * -std::expm1(-n * s.p);
    pooledSaid += b < distinct.size() ? static_cast<double>(distinct[b]) : 0.0;
    ++pooledBands;
    const bool last = b + 1 == bands_.size();
    // If two bands expect 1.2 and 2.5 words, they are judged together: with 2 said, the share is 2
    // / 3.7 and the pair adds about 1,081 words.
    if (pooledExpected < kPoolExpected && !last) continue;
    const double share = std::min(1.0, pooledSaid / std::max(pooledExpected, kPoolExpected));
    words += share * kBand * static_cast<double>(pooledBands);
    pooledExpected = pooledSaid = 0;
    pooledBands = 0;
  }
  return words;
}

Json activeVocabulary(const WordTable& words, const VocabularyModel& model,
                      std::span<const DatedText> history, const OffsetAt& offsetSeconds,
                      const EstimateRules& rules, const Json& seeded) {
  std::unordered_set<std::string> seen;
  std::vector<std::int64_t> distinct(model.bands(), 0);
  std::int64_t said = 0, ranked = 0, rare = 0, days = 0;
  Json points = Json::array();
  if (seeded.is_array()) points = seeded;
  auto pointFor = [&](std::int64_t day) {
    const Millis guess = day * kDayMillis;
    // At an offset of +2 hours, local midnight is 22:00 UTC on the day before.
    const Millis midnight = guess - static_cast<Millis>(offsetSeconds(guess)) * 1000;
    return Json{{"day", formatIsoMillis(midnight)},
                {"words", std::llround(model.estimate(static_cast<double>(ranked), distinct))}};
  };
  std::vector<std::pair<std::int64_t, Json>> daily;  // points while the first range is reached
  for (std::size_t i = 0; i < history.size(); ++i) {
    const auto& entry = history[i];
    for (const auto& w : foldedWords(entry.text)) {
      // Words outside the table count towards the stage limits, but not towards the sample size
      // the model gets.
      ++said;
      const std::uint32_t rank = words.rank(w);
      if (rank == 0) continue;
      ++ranked;
      if (!seen.insert(w).second) continue;
      const std::size_t band = (rank - 1) / kBand;
      if (band < distinct.size()) ++distinct[band];
      if (rank > kRareRank) ++rare;
    }
    const auto localDay = [&](Millis at) {
      return floorDiv(at + static_cast<Millis>(offsetSeconds(at)) * 1000, kDayMillis);
    };
    const std::int64_t day = localDay(entry.date);
    // Looking one entry ahead finds the day's last dictation, so a day yields one point at most.
    const bool dayEnds = i + 1 == history.size() || localDay(history[i + 1].date) != day;
    if (!dayEnds) continue;
    ++days;
    if (said >= rules.firstRangeWords) daily.emplace_back(day, pointFor(day));
  }

  const double estimate = model.estimate(static_cast<double>(ranked), distinct);
  const bool settled = said >= rules.settleWords && days >= rules.settleDays;
  Json out = {{"words", said}, {"needed", rules.firstRangeWords}};
  if (settled) {
    for (auto& [day, point] : daily) points.push_back(std::move(point));
    out["words"] = std::llround(estimate);
    out["needed"] = rules.settleWords;
    out["likely"] = range(estimate, margin(rare));
  } else if (said >= rules.firstRangeWords) {
    out["needed"] = rules.settleWords;
    out["neededDays"] = std::max<std::int64_t>(0, rules.settleDays - days);
    // A margin of 0.15 widens to 0.225; the cap of 0.6 applies from a margin of 0.4.
    out["early"] = range(estimate, std::min(0.6, 1.5 * margin(rare)));
  }
  out["points"] = std::move(points);
  return out;
}

}  // namespace backend
