/*
 * Turns a dictionary into one block of bytes, reads it back and answers lookups from it. Rows name
 * other rows by index and text by offset and length in one shared string. `load` reads the file
 * and hands it to `decode`, which checks every reference once, so that lookups can follow them
 * unchecked. Word rows are kept sorted, which lets `find` search by halves. The views that lookups
 * return point into the table's own strings, so the table must outlive them.
 */
#include "core/words.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <unordered_map>

namespace backend {
namespace {

// `append` and `take` copy whole fields as raw memory, so the machine's byte order is the file's.
static_assert(std::endian::native == std::endian::little, "the table is written little-endian");

// The file: this magic, five counts (string bytes, words, lemma links, meanings, offers), then the
// strings padded to four bytes and the four arrays of 32-bit fields.
constexpr char kMagic[4] = {'Q', 'W', 'T', '1'};

class Strings {
 public:
  // Returns offset and length, storing a repeated text once: "get", "take", "get" give {0, 3}, {3,
  // 4}, {0, 3}. The offset is the blob's size before the text is added.
  std::pair<std::uint32_t, std::uint32_t> put(const std::string& text) {
    if (text.empty()) return {0, 0};
    const auto [it, fresh] = offsets_.try_emplace(text, static_cast<std::uint32_t>(blob_.size()));
    if (fresh) blob_ += text;
    return {it->second, static_cast<std::uint32_t>(text.size())};
  }
  const std::string& blob() const { return blob_; }

 private:
  std::string blob_;
  std::unordered_map<std::string, std::uint32_t> offsets_;
};

template <class T>
void append(std::string& out, const std::vector<T>& rows) {
  out.append(reinterpret_cast<const char*>(rows.data()), rows.size() * sizeof(T));
}

// Takes `count` rows off the front of `in`, or returns false and leaves `in` as it was. Dividing
// the size, rather than multiplying a count read from the file, cannot overflow. The copy also
// spares the bytes from having to be aligned for T.
template <class T>
bool take(std::string_view& in, std::vector<T>& rows, std::size_t count) {
  if (in.size() / sizeof(T) < count) return false;
  rows.resize(count);
  if (count > 0) std::memcpy(rows.data(), in.data(), count * sizeof(T));
  in.remove_prefix(count * sizeof(T));
  return true;
}

}  // namespace

std::string encodeWordTable(const std::map<std::string, WordSource>& source) {
  // Every word a row refers to gets a row of its own, so references are indices.
  std::map<std::string, WordSource> words = source;
  // `try_emplace` leaves a word that has a row untouched and gives the others a default one.
  // Without this pass the `index.at` calls below would throw.
  for (const auto& [text, w] : source) {
    for (const auto& lemma : w.lemmas) words.try_emplace(lemma);
    for (const auto& offer : w.offers) {
      words.try_emplace(offer.better);
      if (!offer.meaning.plainer.empty()) words.try_emplace(offer.meaning.plainer);
    }
    if (w.meaning && !w.meaning->plainer.empty()) words.try_emplace(w.meaning->plainer);
  }
  // The map walks in sorted order, so a word's index is its place among the sorted rows, as `find`
  // needs. The keys are views into `words`, which must not change from here on.
  std::map<std::string_view, std::uint32_t> index;
  for (const auto& [text, w] : words) index.emplace(text, static_cast<std::uint32_t>(index.size()));

  // Written out as it lies in memory and read back into the table's own row type, so the fields
  // and their order must agree in both places.
  struct Row {
    std::uint32_t text, textLength, rank, countLow, countHigh, lemmas, lemmaCount, meaning, offers,
        offerCount;
  };
  struct MeaningRow {
    std::uint32_t note, noteLength, example, exampleLength, plainer, pos;
  };
  Strings strings;
  std::vector<Row> rows;
  std::vector<std::uint32_t> links;
  std::vector<MeaningRow> meanings;
  std::vector<std::uint32_t> offers;  // pairs: better, meaning
  // Adds a row for the meaning and returns its index; 0xffffffff marks a missing plainer word.
  auto meaningRow = [&](const WordMeaning& m) {
    const auto [note, noteLength] = strings.put(m.note);
    const auto [example, exampleLength] = strings.put(m.example);
    meanings.push_back({note, noteLength, example, exampleLength,
                        m.plainer.empty() ? 0xffffffffu : index.at(m.plainer),
                        static_cast<std::uint32_t>(m.pos)});
    return static_cast<std::uint32_t>(meanings.size() - 1);
  };
  for (const auto& [text, w] : words) {
    Row row{};
    std::tie(row.text, row.textLength) = strings.put(text);
    row.rank = w.rank;
    // The 64-bit count is split to keep every field 32 bits wide: 5000000000 becomes low 705032704
    // and high 1.
    row.countLow = static_cast<std::uint32_t>(w.count);
    row.countHigh = static_cast<std::uint32_t>(w.count >> 32);
    // A word's links lie side by side, so a start and a count describe them.
    row.lemmas = static_cast<std::uint32_t>(links.size());
    for (const auto& lemma : w.lemmas) links.push_back(index.at(lemma));
    row.lemmaCount = static_cast<std::uint32_t>(w.lemmas.size());
    row.meaning = w.meaning ? meaningRow(*w.meaning) : 0xffffffffu;
    // Two numbers make one offer, hence the halving: after two offers the vector holds four
    // numbers and the next word starts at offer 2.
    row.offers = static_cast<std::uint32_t>(offers.size() / 2);
    for (const auto& offer : w.offers) {
      offers.push_back(index.at(offer.better));
      offers.push_back(meaningRow(offer.meaning));
    }
    row.offerCount = static_cast<std::uint32_t>(w.offers.size());
    rows.push_back(row);
  }
  std::string blob = strings.blob();
  // Rounds up to a multiple of four: 10 bytes become 12, and 8 stay 8.
  blob.resize((blob.size() + 3) / 4 * 4, '\0');

  std::string out(kMagic, sizeof kMagic);
  // The first count is the padded size, and `decode` takes the parts in this same order.
  const std::vector<std::uint32_t> counts = {
      static_cast<std::uint32_t>(blob.size()), static_cast<std::uint32_t>(rows.size()),
      static_cast<std::uint32_t>(links.size()), static_cast<std::uint32_t>(meanings.size()),
      static_cast<std::uint32_t>(offers.size() / 2)};
  append(out, counts);
  out += blob;
  append(out, rows);
  append(out, links);
  append(out, meanings);
  append(out, offers);
  return out;
}

Result<std::shared_ptr<const WordTable>> WordTable::load(const std::string& path) {
  // Opened at its end, so that `tellg` gives the file's size before the read starts over from 0.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return fail("cannot read the word table " + path);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    return fail("cannot read the word table " + path);
  auto table = decode(std::move(bytes));
  if (!table) return fail(path + ": " + table.error());
  return table;
}

Result<std::shared_ptr<const WordTable>> WordTable::decode(std::string bytes) {
  std::string_view in = bytes;
  if (in.size() < sizeof kMagic || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0) {
    return fail("not a word table");
  }
  in.remove_prefix(sizeof kMagic);
  std::vector<std::uint32_t> counts;
  // `counts[0]` is looked at only once all five counts have been taken.
  if (!take(in, counts, 5) || in.size() < counts[0]) return fail("a cut word table");
  auto table = std::make_shared<WordTable>();
  table->strings_.assign(in.data(), counts[0]);
  in.remove_prefix(counts[0]);
  std::vector<std::uint32_t> offerFields;
  // Nothing may be left over either, so the counts must account for the exact size of the file.
  if (!take(in, table->words_, counts[1]) || !take(in, table->lemmaLinks_, counts[2]) ||
      !take(in, table->meanings_, counts[3]) || !take(in, table->offers_, counts[4]) ||
      !in.empty()) {
    return fail("a cut word table");
  }
  // Every reference must stay inside the table, so lookups never read past it.
  const auto wordCount = table->words_.size();
  // The sum is made in 64 bits: offset 0xfffffff0 with length 0x20 would wrap to 0x10 in 32 bits
  // and pass.
  const auto inStrings = [&](std::uint32_t offset, std::uint32_t length) {
    return static_cast<std::uint64_t>(offset) + length <= table->strings_.size();
  };
  for (const auto& w : table->words_) {
    if (!inStrings(w.text, w.textLength) ||
        static_cast<std::uint64_t>(w.lemmas) + w.lemmaCount > table->lemmaLinks_.size() ||
        static_cast<std::uint64_t>(w.offers) + w.offerCount > table->offers_.size() ||
        (w.meaning != kNone && w.meaning >= table->meanings_.size())) {
      return fail("a word table with a broken word row");
    }
    table->totalCount_ += countOf(w);
  }
  for (const auto link : table->lemmaLinks_) {
    if (link >= wordCount) return fail("a word table with a broken lemma");
  }
  for (const auto& m : table->meanings_) {
    if (!inStrings(m.note, m.noteLength) || !inStrings(m.example, m.exampleLength) ||
        (m.plainer != kNone && m.plainer >= wordCount)) {
      return fail("a word table with a broken meaning");
    }
  }
  // An offer has to have a meaning, so `kNone` is not excepted here as it is for words; `offers`
  // passes the index straight to `meaningAt`.
  for (const auto& o : table->offers_) {
    if (o.better >= wordCount || o.meaning >= table->meanings_.size()) {
      return fail("a word table with a broken offer");
    }
  }
  // `find` would miss words in an unsorted table. This comes after the range checks because `text`
  // needs valid offsets.
  if (!std::is_sorted(table->words_.begin(), table->words_.end(), [&](const Row& a, const Row& b) {
        return table->text(a.text, a.textLength) < table->text(b.text, b.textLength);
      })) {
    return fail("a word table out of order");
  }
  return std::shared_ptr<const WordTable>(std::move(table));
}

// Counts the memory reserved, not just the part in use.
std::size_t WordTable::bytes() const {
  return strings_.capacity() + words_.capacity() * sizeof(Row) +
         lemmaLinks_.capacity() * sizeof(std::uint32_t) +
         meanings_.capacity() * sizeof(MeaningRow) + offers_.capacity() * sizeof(OfferRow);
}

std::string_view WordTable::text(std::uint32_t offset, std::uint32_t length) const {
  return std::string_view(strings_).substr(offset, length);
}

std::string_view WordTable::wordText(std::uint32_t index) const {
  return text(words_[index].text, words_[index].textLength);
}

// Compares bytes exactly, so callers pass words already in lower case. `lower_bound` stops at the
// first word not less than the one sought, which may be another: without "gem" it can land on
// "get", hence the second comparison.
const WordTable::Row* WordTable::find(std::string_view word) const {
  const auto it = std::lower_bound(
      words_.begin(), words_.end(), word,
      [&](const Row& r, std::string_view w) { return text(r.text, r.textLength) < w; });
  if (it == words_.end() || text(it->text, it->textLength) != word) return nullptr;
  return &*it;
}

// An unknown word gives 0, which a row may hold as well.
std::uint32_t WordTable::rank(std::string_view word) const {
  const Row* r = find(word);
  return r ? r->rank : 0;
}

std::uint64_t WordTable::count(std::string_view word) const {
  const Row* r = find(word);
  return r ? countOf(*r) : 0;
}

std::vector<std::string_view> WordTable::lemmas(std::string_view word) const {
  std::vector<std::string_view> out;
  const Row* r = find(word);
  if (!r) return out;
  for (std::uint32_t i = 0; i < r->lemmaCount; ++i) {
    out.push_back(wordText(lemmaLinks_[r->lemmas + i]));
  }
  return out;
}

// Does no check of its own: the index must come from a decoded row and not be `kNone`.
WordTable::Meaning WordTable::meaningAt(std::uint32_t index) const {
  const MeaningRow& m = meanings_[index];
  return {text(m.note, m.noteLength), text(m.example, m.exampleLength),
          m.plainer == kNone ? std::string_view() : wordText(m.plainer), static_cast<char>(m.pos)};
}

// An unknown word and a known one without a meaning both give nothing.
std::optional<WordTable::Meaning> WordTable::meaning(std::string_view word) const {
  const Row* r = find(word);
  if (!r || r->meaning == kNone) return std::nullopt;
  return meaningAt(r->meaning);
}

// Keeps the order of the source, which matters because `findUpgrades` takes the first offer that
// suits.
std::vector<WordTable::Offer> WordTable::offers(std::string_view plain) const {
  std::vector<Offer> out;
  const Row* r = find(plain);
  if (!r) return out;
  for (std::uint32_t i = 0; i < r->offerCount; ++i) {
    const OfferRow& o = offers_[r->offers + i];
    out.push_back({wordText(o.better), meaningAt(o.meaning)});
  }
  return out;
}

}  // namespace backend
