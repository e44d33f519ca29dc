// The signature check over files written by the real minisign tool, and mutations of them.
#include <gtest/gtest.h>

#include "signing.hpp"
#include "update/minisign.hpp"

namespace {

using namespace update_test;

// Folds bytes and error into one string, so that a single table can hold both kinds of result.
std::string decoded(std::string_view b64) {
  auto d = update::decode_base64(b64);
  if (!d) return "error: " + d.error();
  const auto& bytes = *d;
  return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, StrictDecoderAndItsTexts) {
  // Refuses input with leftover bits that are not zero. In QR== the R stands for 17, binary
  // 010001, and only its top two bits belong to the byte, so the set low bit is an error. J in
  // QUJ= is 9, binary 001001, with two spare bits of which one is set. A length of 5 leaves one
  // symbol, which is too few bits for a byte. The URL-safe symbols and line breaks are refused as
  // well.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QR==", "error: Invalid last symbol 82, offset 1, decodes to 17."},
      {"QUJ=", "error: Invalid last symbol 74, offset 2, decodes to 9."},
      {"QQ=", "error: Invalid padding"},
      {"QQ", "error: Invalid padding"},
      {"QQ===", "error: Invalid padding"},
      {"QUJDQ", "error: Invalid input length: 5"},
      {"Q Q==", "error: Invalid symbol 32, offset 1."},
      {"QQ==QQ==", "error: Invalid symbol 61, offset 2."},
      {"QUJD\n", "error: Invalid symbol 10, offset 4."},
      {"QUJD-_==", "error: Invalid symbol 45, offset 4."},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(decoded(in), out) << in;
}

TEST(Utf8, Validator) {
  auto check = [](std::string_view s) {
    return update::is_utf8(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  EXPECT_TRUE(check("plain"));
  // Covers sequences of two, three and four bytes.
  EXPECT_TRUE(check("caf\xC3\xA9 \xE2\x80\x99 \xF0\x9F\x98\x80"));
  // In order: a continuation byte alone, a lead byte cut short, overlong forms of two and three
  // bytes, the surrogate U+D800, U+110000 just past the last code point, a byte that UTF-8 does
  // not use, and a lead byte followed by an ordinary character.
  for (const char* bad : {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xFF", "a\xC3("})
    EXPECT_FALSE(check(bad)) << bad;
}

// The decoded file text, changed line by line, written back as base64.
std::string edit_file(const std::string& b64,
                      const std::function<void(std::vector<std::string>&)>& edit,
                      const char* line_end = "\n") {
  std::string text = decoded(b64);
  std::vector<std::string> lines;
  // Splits at line feeds without making an empty line after the last one, so "a\nb\n" gives two
  // lines. An edit can therefore index lines directly, and removing the last one removes real
  // content.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // With no further line feed the count becomes huge, and substr cuts it to the end of the text;
    // the next statement then ends the loop.
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  edit(lines);
  std::string out;
  // Every line gets an ending, including a last one that had none. With an edit that does nothing,
  // the line ends are all that can change.
  for (const auto& l : lines) out += l + line_end;
  return base64(out);
}

// Changes the second byte of the decoded line, the half of the algorithm mark that tells prehashed
// (D) from legacy (d) signatures. The length and the other bytes stay the same. The line must be
// valid base64, as the decoded result is used without a test.
std::string relabel(const std::string& line, char second) {
  auto raw = *(update::decode_base64(line));
  raw[1] = static_cast<std::uint8_t>(second);
  return base64(raw);
}

// Wraps the whole text file in another layer of base64, the form verify_package takes. The lines
// inside are base64 themselves, so a signature is decoded twice.
std::string file_b64(const char* name) {
  return base64(read_text(fixtures() / name));
}

TEST(MinisignCheck, RealToolFilesAndTheirMutations) {
  const std::string key = test_pubkey_base64();
  const std::string other_key = base64(read_text(fixtures() / "other.pub"));
  const std::string prehashed = file_b64("package.bin.minisig");
  const std::string legacy = file_b64("package.bin.legacy.minisig");
  const std::string no_version = file_b64("package.bin.noversion.minisig");
  const std::string other = file_b64("package.bin.otherkey.minisig");
  const std::vector<std::uint8_t> package = read_file(fixtures() / "package.bin");
  std::vector<std::uint8_t> tampered = package;
  // Flips a single bit in a copy, which needs a fixture of more than 100 bytes.
  tampered[100] ^= 0x20;

  const std::string failed = "The signature verification failed";
  const std::string missing =
      "The update signature does not specify the version it was signed for, which "
      "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
      "`requireSignedVersion`.";
  struct Row {
    const char* name;
    std::string pubkey, signature;
    // Points at one of the two buffers above, which must outlive the table; this avoids a copy of
    // the package per row.
    const std::vector<std::uint8_t>* data;
    std::string version;
    bool require;
    std::string expected;  // empty: passes
  };
  // Rows with two faults fix the order of the checks: a bad signature is reported before a version
  // mismatch, and a bad key before a bad signature text. A version that is present must match even
  // when none is required. The relabelled row fails because the legacy form signs the package
  // itself and not its hash. The damaged global signature swaps A for B and anything else for A,
  // so the letter surely changes yet stays valid base64. In the wrapped row the line feed follows
  // 76 symbols, hence offset 76.
  const std::vector<Row> rows = {
      {"prehashed", key, prehashed, &package, "82.1.0", true, ""},
      {"legacy", key, legacy, &package, "82.1.0", true, ""},
      {"no version, not required", key, no_version, &package, "82.1.0", false, ""},
      {"no version, required", key, no_version, &package, "82.1.0", true, missing},
      {"other version announced", key, prehashed, &package, "82.2.0", false,
       "The update was signed for version 82.1.0 but the update endpoint announced version "
       "82.2.0. The endpoint response may have been tampered with to force installing a "
       "different release."},
      {"tampered package, prehashed", key, prehashed, &tampered, "82.1.0", false, failed},
      {"tampered package, legacy", key, legacy, &tampered, "82.1.0", false, failed},
      // The signature is checked before the version it names is believed.
      {"tampered package, other version announced", key, prehashed, &tampered, "82.2.0", false,
       failed},
      {"trusted comment edited", key,
       edit_file(prehashed,
                 [](auto& l) { l[2] = "trusted comment: timestamp:1800000000\tversion:82.1.0"; }),
       &package, "82.1.0", false, failed},
      {"global signature damaged", key,
       edit_file(prehashed, [](auto& l) { l[3][5] = l[3][5] == 'A' ? 'B' : 'A'; }), &package,
       "82.1.0", false, failed},
      {"signed by another key", key, other, &package, "82.1.0", false,
       "The signature was created with a different key than the one provided"},
      {"checked against another key", other_key, prehashed, &package, "82.1.0", false,
       "The signature was created with a different key than the one provided"},
      {"CR LF line ends",
       edit_file(
           key, [](auto&) {}, "\r\n"),
       edit_file(
           prehashed, [](auto&) {}, "\r\n"),
       &package, "82.1.0", false, ""},
      {"prehashed relabelled legacy", key,
       edit_file(prehashed, [](auto& l) { l[1] = relabel(l[1], 'd'); }), &package, "82.1.0", false,
       failed},
      {"unknown algorithm", key, edit_file(prehashed, [](auto& l) { l[1] = relabel(l[1], 'X'); }),
       &package, "82.1.0", false,
       "This signature algorithm is not supported by this implementation"},
      {"three lines", key, edit_file(prehashed, [](auto& l) { l.pop_back(); }), &package, "82.1.0",
       false, "Invalid encoding in minisign data"},
      {"no trusted-comment prefix", key,
       edit_file(prehashed, [](auto& l) { l[2] = "comment: version:82.1.0"; }), &package, "82.1.0",
       false, "Invalid encoding in minisign data"},
      {"short signature line", key, edit_file(prehashed, [](auto& l) { l[1] = "RUTk"; }), &package,
       "82.1.0", false, "Invalid encoding in minisign data"},
      {"key without a line end", base64("RWTkMKpfmQUaYUnKiD/2WEFtvQZl3QR6d+fYUkQwe+fQCurtkXLF6Mve"),
       prehashed, &package, "82.1.0", false, "Invalid encoding in minisign data"},
      {"signature not UTF-8", key, "gIA=", &package, "82.1.0", false,
       "The signature gIA= could not be decoded, please check if it is a valid base64 string."},
      {"key not UTF-8 is reported first", "/w==", "gIA=", &package, "82.1.0", false,
       "The signature /w== could not be decoded, please check if it is a valid base64 string."},
      {"signature wrapped at 76 columns", key,
       prehashed.substr(0, 76) + "\n" + prehashed.substr(76), &package, "82.1.0", false,
       "Invalid symbol 10, offset 76."},
  };
  for (const Row& row : rows) {
    update::Outcome status =
        update::verify_package(row.pubkey, row.signature, row.version, row.require, *row.data);
    // A pass becomes the empty string, matching the convention of the expected column.
    std::string text = !status ? update::updater_error_text(status.error()) : "";
    // The decoding message is compared only up to the length of the expected text, leaving its
    // tail open. The second condition is needed because the messages for a failed check and for a
    // different key begin with the same two words and must match in full.
    if (row.expected.rfind("The signature ", 0) == 0 &&
        row.expected.find("could not be decoded") != std::string::npos)
      EXPECT_EQ(text.substr(0, row.expected.size()), row.expected) << row.name;
    else
      EXPECT_EQ(text, row.expected) << row.name;
  }
}

TEST(MinisignCheck, SignedVersionRule) {
  const std::string key = test_pubkey_base64();
  // Arbitrary bytes are enough, since this test is about the comment that is signed along with
  // them.
  const std::vector<std::uint8_t> data{'M', 'Z', 1, 2, 3};
  struct Row {
    std::string comment;
    std::string release;
    std::optional<std::string> mismatch;  // the signed value the error quotes; none: passes
  };
  // A leading v is dropped before comparing, but a space, build metadata or a pre-release part
  // makes the versions differ. An empty value counts as a signed version, so it is a mismatch and
  // not a missing one. Of two version fields the first decides. A field named xversion is not a
  // version field, so that row passes as unversioned.
  const std::vector<Row> rows = {
      {"timestamp:1\tversion:v1.2.0", "1.2.0", std::nullopt},
      {"version:1.2.0", "1.2.0", std::nullopt},
      {"timestamp:1\tversion: 1.2.0", "1.2.0", " 1.2.0"},
      {"version:1.2.0+build.7", "1.2.0", "1.2.0+build.7"},
      {"version:1.2.0-rc.1", "1.2.0", "1.2.0-rc.1"},
      {"version:1.2", "1.2.0", "1.2"},
      {"version:", "1.2.0", ""},
      {"timestamp:1\tversion:1.2.0\tversion:9.9.9", "1.2.0", std::nullopt},
      {"timestamp:1\txversion:9.9.9", "1.2.0", std::nullopt},
  };
  for (const Row& row : rows) {
    // The rule must hold for both signature forms, so each comment is signed in each of them.
    for (bool prehashed : {true, false}) {
      std::string sig = sign_with_test_key(data, row.comment, prehashed);
      // The version is not required here, which is what lets the row without a version field pass.
      auto status = update::verify_package(key, sig, row.release, false, data);
      if (!row.mismatch) {
        // The error text is built only if the expectation fails, so error() is not called on a
        // successful result.
        EXPECT_TRUE(status) << row.comment << ": " << update::updater_error_text(status.error());
        continue;
      }
      // Ends the test if the result is a success, as the next statement reads its error.
      ASSERT_FALSE(status) << row.comment;
      EXPECT_EQ(update::updater_error_text(status.error()),
                "The update was signed for version " + *row.mismatch +
                    " but the update endpoint announced version " + row.release +
                    ". The endpoint response may have been tampered with to force installing a "
                    "different release.");
    }
  }
}

}  // namespace
