#include "core/suggest.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "core/crypto.hpp"
#include "core/text.hpp"

namespace backend {
namespace {

constexpr std::size_t kExampleReach = 12;  // words kept on each side of the plain word

std::string sentence(std::string_view text) {
  std::string out(text);
  while (!out.empty() && (out.back() == ' ' || out.back() == ';')) out.pop_back();
  if (out.empty()) return out;
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  if (out.back() != '.' && out.back() != '!' && out.back() != '?') out += '.';
  return out;
}

// A stable id for a starter, so a pick made before a restart still names it: 32 hexadecimal
// digits of two FNV-1a hashes, shaped as a version-5 UUID.
std::string stableId(std::string_view text) {
  auto fnv = [&](std::uint64_t hash) {
    for (const unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
  };
  char hex[33];
  std::snprintf(hex, sizeof hex, "%016llx%016llx",
                static_cast<unsigned long long>(fnv(0xcbf29ce484222325ull)),
                static_cast<unsigned long long>(fnv(0x84222325cbf29ce4ull)));
  std::string id(hex);
  id[12] = '5';
  id[16] = "89ab"[static_cast<unsigned char>(id[16]) % 4];
  return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) +
         "-" + id.substr(20);
}

// The words of a dictation around the first one that says `form`, as written.
std::string around(std::string_view text, std::string_view form) {
  std::vector<std::string> pieces;
  std::istringstream in{std::string(text)};
  for (std::string piece; in >> piece;) pieces.push_back(piece);
  std::size_t at = 0;
  for (; at < pieces.size(); ++at) {
    const auto folded = foldedWords(pieces[at]);
    if (folded.size() == 1 && folded[0] == form) break;
  }
  if (at == pieces.size()) return std::string(text);
  const std::size_t first = at > kExampleReach ? at - kExampleReach : 0;
  const std::size_t last = std::min(pieces.size(), at + kExampleReach + 1);
  std::string out;
  for (std::size_t i = first; i < last; ++i) out += (out.empty() ? "" : " ") + pieces[i];
  return out;
}

// The plain word a said word stands for: itself or a dictionary form that has offers.
std::string plainOf(const WordTable& words, const std::string& said) {
  if (!words.offers(said).empty()) return said;
  for (const auto lemma : words.lemmas(said)) {
    if (!words.offers(lemma).empty()) return std::string(lemma);
  }
  return {};
}

}  // namespace

Json upgradeRecord(const std::string& id, std::string_view plain, const WordTable::Offer& offer,
                   std::string example, Millis now) {
  return {{"id", id},
          {"plain", std::string(plain)},
          {"better", std::string(offer.better)},
          {"note", sentence(offer.meaning.note)},
          {"example", sentence(example.empty() ? offer.meaning.example : example)},
          {"reviews", 0},
          {"dueAt", formatIsoMillis(now)}};
}

std::vector<Json> findUpgrades(const WordTable& words, std::span<const DatedText> recent,
                               const std::set<std::string>& taken, Millis now, std::size_t limit) {
  struct Use {
    std::size_t count = 0;
    std::string example;  // the latest dictation that says it
    std::string form;     // as said there
    bool exact = false;   // said as the plain word itself, not inflected
  };
  std::map<std::string, Use> uses;
  std::set<std::string> said;
  for (const auto& entry : recent) {
    for (const auto& w : foldedWords(entry.text)) {
      said.insert(w);
      for (const auto lemma : words.lemmas(w)) said.emplace(lemma);
      const std::string plain = plainOf(words, w);
      if (plain.empty()) continue;
      Use& use = uses[plain];
      ++use.count;
      // Later dictations replace the example; one that says the plain word as it is wins.
      if (w == plain || !use.exact) {
        use.example = entry.text;
        use.form = w;
        use.exact = w == plain;
      }
    }
  }
  std::vector<std::pair<std::string, const Use*>> ranked;
  for (const auto& [plain, use] : uses) {
    if (use.count >= 2 && !taken.count(plain)) ranked.emplace_back(plain, &use);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
    return a.second->count != b.second->count ? a.second->count > b.second->count
                                              : words.rank(a.first) < words.rank(b.first);
  });
  std::vector<Json> out;
  std::set<std::string> offered;
  for (const auto& [plain, use] : ranked) {
    if (out.size() >= limit) break;
    for (const auto& offer : words.offers(plain)) {
      const std::string better(offer.better);
      if (taken.count(better) || said.count(better) || offered.count(better)) continue;
      offered.insert(better);
      out.push_back(
          upgradeRecord(randomUuid(), plain, offer, around(use->example, use->form), now));
      break;
    }
  }
  return out;
}

Json starterUpgrades(const WordTable& words, std::size_t count) {
  struct Plain {
    std::uint32_t rank;
    std::string word;
  };
  std::vector<Plain> plain;
  words.forEachWord([&](std::string_view word, std::uint32_t rank) {
    if (rank > 0 && !words.offers(word).empty()) plain.push_back({rank, std::string(word)});
  });
  std::sort(plain.begin(), plain.end(),
            [](const Plain& a, const Plain& b) { return a.rank < b.rank; });
  Json out = Json::array();
  std::set<std::string> used;
  for (const auto& p : plain) {
    if (out.size() >= count) break;
    // Verbs only: their synonyms replace them most cleanly out of any sentence ("get" and
    // "acquire"), where an adjective's similar words drift ("little" and "midget"). One starter
    // per stronger word, and none whose plain word is another starter's better one.
    const auto offers = words.offers(p.word);
    const auto offer = std::find_if(offers.begin(), offers.end(), [&](const auto& o) {
      return o.meaning.pos == 'v' && !used.count(std::string(o.better));
    });
    if (offer == offers.end() || used.count(p.word)) continue;
    used.insert(p.word);
    used.emplace(offer->better);
    out.push_back({{"id", stableId("starter " + p.word + " " + std::string(offer->better))},
                   {"plain", p.word},
                   {"better", std::string(offer->better)}});
  }
  return out;
}

std::optional<Json> starterUpgrade(const WordTable& words, const Json& starter, Millis now) {
  const std::string plain = starter.value("plain", "");
  const std::string better = starter.value("better", "");
  for (const auto& offer : words.offers(plain)) {
    if (offer.better == better)
      return upgradeRecord(starter.value("id", ""), plain, offer, "", now);
  }
  return std::nullopt;
}

std::optional<Json> typedUpgrade(const WordTable& words, std::string_view typed,
                                 const std::string& id, Millis now) {
  const auto folded = foldedWords(typed);
  if (folded.size() != 1) return std::nullopt;
  std::string word = folded[0];
  auto meaning = words.meaning(word);
  for (const auto lemma : words.lemmas(word)) {
    if (meaning) break;
    meaning = words.meaning(lemma);
    if (meaning) word = lemma;
  }
  if (!meaning) return std::nullopt;
  const std::string plain = meaning->plainer.empty() ? word : std::string(meaning->plainer);
  return upgradeRecord(id, plain, {word, *meaning}, "", now);
}

}  // namespace backend
