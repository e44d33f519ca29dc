// Display texts of every error kind, the version parser and ordering, the settings reader and the
// package-kind marker.
#include <gtest/gtest.h>

#include "update/error.hpp"
#include "update/semver.hpp"
#include "update/settings.hpp"

namespace {

using update::UpdateError;

// Checks the update library's pure text functions through tables: each row pairs an input with the
// exact result expected, and a loop compares them. Parser and settings results are first flattened
// into one string by parsed and read_settings, so successes and errors fit the same table. The
// version tests build their operands with v, which takes valid text only. Rows do not depend on
// each other, and a failed EXPECT lets the remaining rows run.
TEST(UpdateErrorText, EveryKindHasItsText) {
  struct Row {
    UpdateError error;
    std::string text;
  };
  // Optional parts get rows with and without them: an HTTP failure gains "for url (...)" only when
  // a URL is given, and io_os(13) has no text of its own, so the system's wording for code 13 is
  // expected. Status 599 has no standard reason phrase and shows the placeholder instead. The
  // table is kept by hand, so a new error kind needs its own row here.
  const std::vector<Row> rows = {
      {UpdateError::no_endpoints(), "Updater does not have any endpoints set."},
      {UpdateError::io_message("the system is out of memory or resources"),
       "the system is out of memory or resources"},
      {UpdateError::io_os(2, "No such file or directory"),
       "No such file or directory (os error 2)"},
      {UpdateError::io_os(13), "Permission denied (os error 13)"},
      {UpdateError::extract_path(), "Failed to determine updater package extract path."},
      {UpdateError::insecure_endpoint(),
       "The configured updater endpoint must use a secure protocol like `https`."},
      {UpdateError::url("empty host"), "empty host"},
      {UpdateError::http_error(update::HttpFailure::builder), "builder error"},
      {UpdateError::http_error(update::HttpFailure::send, "https://example.com/latest.json"),
       "error sending request for url (https://example.com/latest.json)"},
      {UpdateError::http_error(update::HttpFailure::redirect, "http://127.0.0.1:9/loop/11"),
       "error following redirect for url (http://127.0.0.1:9/loop/11)"},
      {UpdateError::http_error(update::HttpFailure::body, "http://h/latest.json"),
       "request or response body error for url (http://h/latest.json)"},
      {UpdateError::http_error(update::HttpFailure::decode), "error decoding response body"},
      {UpdateError::http_error(update::HttpFailure::timeout, "http://127.0.0.1/pkg"),
       "operation timed out for url (http://127.0.0.1/pkg)"},
      {UpdateError::json("missing field `version`"), "missing field `version`"},
      {UpdateError::release_not_found(), "Could not fetch a valid release JSON from the remote"},
      {UpdateError::fallback_platforms_not_found({"windows-x86_64-nsis", "windows-x86_64"}),
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found "
       "in the response `platforms` object"},
      {UpdateError::network(404), "`Download request failed with status: 404 Not Found`"},
      {UpdateError::network(599),
       "`Download request failed with status: 599 <unknown status code>`"},
      {UpdateError::network(418), "`Download request failed with status: 418 I'm a teapot`"},
      {UpdateError::base64("Invalid padding"), "Invalid padding"},
      {UpdateError::bad_signature(update::SignatureFailure::invalid_encoding),
       "Invalid encoding in minisign data"},
      {UpdateError::bad_signature(update::SignatureFailure::unsupported_algorithm),
       "This signature algorithm is not supported by this implementation"},
      {UpdateError::bad_signature(update::SignatureFailure::different_key),
       "The signature was created with a different key than the one provided"},
      {UpdateError::bad_signature(update::SignatureFailure::verification_failed),
       "The signature verification failed"},
      {UpdateError::signed_version_missing(),
       "The update signature does not specify the version it was signed for, which "
       "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
       "`requireSignedVersion`."},
      {UpdateError::signed_version_mismatch("v1.2.0", "1.3.0"),
       "The update was signed for version v1.2.0 but the update endpoint announced version 1.3.0. "
       "The endpoint response may have been tampered with to force installing a different "
       "release."},
      {UpdateError::archive("invalid Zip archive: Not a zip archive"),
       "invalid Zip archive: Not a zip archive"},
      {UpdateError::installer_not_in_archive(),
       "binary for the current target not found in the archive"},
      {UpdateError::invalid_installer_format(), "invalid updater binary format"},
  };
  for (const Row& row : rows) EXPECT_EQ(update::updater_error_text(row.error), row.text);

  // The second sentence is ours; the first is fixed and quotes the text as held.
  std::string text = update::updater_error_text(UpdateError::signature_text("gIA="));
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the text begins with this sentence. Whatever follows is left unchecked and may be reworded
  // freely.
  EXPECT_EQ(text.rfind("The signature gIA= could not be decoded, please check if it is a valid "
                       "base64 string. ",
                       0),
            0u)
      << text;
}

// Folds both outcomes into one string: "1.2" gives "error: " plus the parser's message, while a
// valid version is printed back from its parsed form, so the valid rows also check that nothing is
// lost on the way.
std::string parsed(std::string_view text) {
  auto v = update::parse_version(text);
  if (!v) return "error: " + v.error();
  return update::version_text(*v);
}

TEST(Versions, StrictParserAndCanonicalText) {
  // Leading zeros are refused in the numbers and in numeric pre-release identifiers ("01.2.3",
  // "1.2.3-01") but kept in build metadata ("+build.007"). The last row is 2 to the power 64, one
  // more than a 64-bit unsigned number can hold. Trailing characters such as a space or a slash
  // are errors, never ignored.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"82.0.0", "82.0.0"},
      {"1.2.3-beta.1+build.007", "1.2.3-beta.1+build.007"},
      {"1.0.0-x-y.0", "1.0.0-x-y.0"},
      {"", "error: empty string, expected a semver version"},
      {"1.2", "error: unexpected end of input while parsing patch version number"},
      {"01.2.3", "error: invalid leading zero in major version number"},
      {"1.2.3-01", "error: invalid leading zero in pre-release identifier"},
      {"1.2.3-", "error: empty identifier segment in pre-release identifier"},
      {"1.2.3+", "error: empty identifier segment in build metadata"},
      {"1.2.3-a..b", "error: empty identifier segment in pre-release identifier"},
      {"1.2.3 ", "error: unexpected character ' ' after patch version number"},
      {"1.2.3/../../x", "error: unexpected character '/' after patch version number"},
      {"1.2.3-a/b", "error: unexpected character '/' after pre-release identifier"},
      {"v1.2.3", "error: unexpected character 'v' while parsing major version number"},
      {"18446744073709551616.0.0", "error: value of major version number exceeds u64::MAX"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(parsed(in), out) << in;
  // Every leading lower-case v goes, not just the first, while a capital V stays. The parser
  // itself refuses "v1.2.3", so a prefixed version has to be stripped before parsing.
  EXPECT_EQ(update::strip_leading_v("vv1.2.4"), "1.2.4");
  EXPECT_EQ(update::strip_leading_v("V1.2.4"), "V1.2.4");
}

// Dereferences the result without checking it, so the text must be a valid version. Input that may
// be malformed belongs in parsed instead.
update::Version v(std::string_view text) {
  return *(update::parse_version(text));
}

TEST(Versions, OrderingWithBuildMetadataAsTieBreak) {
  struct Row {
    const char* a;
    const char* b;
    // The sign of the comparison: 1 when a is newer, -1 when it is older, 0 when both are equal.
    int expected;
  };
  // A pre-release sorts below its release, and numeric identifiers compare as numbers, so 2 comes
  // before 10. Build metadata decides only between otherwise equal versions: having some beats
  // having none, digits sort below letters, and for equal numbers the one with more leading zeros
  // wins, so "+01" is above "+1".
  const std::vector<Row> rows = {
      {"1.2.3+5", "1.2.3", 1},
      {"1.3.0-beta.1", "1.2.9", 1},
      {"1.3.0-beta.1", "1.3.0", -1},
      {"1.0.0+01", "1.0.0+1", 1},
      {"1.0.0+1", "1.0.0+a", -1},
      {"1.0.0+2", "1.0.0+10", -1},
      {"1.0.0+a.1", "1.0.0+a", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-2", "1.0.0-10", -1},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"2.0.0", "10.0.0", -1},
      {"82.0.0", "82.0.0", 0},
  };
  for (const Row& r : rows) {
    int c = update::compare_versions(v(r.a), v(r.b));
    // Reduces the result to its sign, since only that matters: 7 becomes 1 - 0 = 1 and -7 becomes
    // 0 - 1 = -1.
    EXPECT_EQ((c > 0) - (c < 0), r.expected) << r.a << " vs " << r.b;
  }
}

TEST(Versions, DecisionWithAndWithoutDowngrades) {
  struct Row {
    const char* release;
    const char* running;
    bool allow_downgrades;
    bool offered;
  };
  // Without downgrades a release must be newer than the running version; with them it only has to
  // differ. Build metadata counts as a difference, so "82.0.0+01" is offered over "82.0.0+1", but
  // an identical version is not offered even when downgrades are allowed, which would otherwise
  // repeat the same update.
  const std::vector<Row> rows = {
      {"82.1.0", "82.0.0", false, true},     {"82.0.0", "82.0.0", false, false},
      {"81.9.0", "82.0.0", false, false},    {"81.9.0", "82.0.0", true, true},
      {"82.0.0", "82.0.0", true, false},     {"82.0.0+1", "82.0.0", true, true},
      {"82.0.0+01", "82.0.0+1", true, true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(update::release_is_offered(v(r.release), v(r.running), r.allow_downgrades), r.offered)
        << r.release << " vs " << r.running;
}

// Turns the settings into one line that the table can compare. The text must be well-formed JSON,
// because nlohmann::json::parse throws on anything else before the reader is reached; the "error:
// " rows are therefore about wrong content, not wrong syntax.
std::string read_settings(const char* json_text) {
  auto read = update::read_updater_settings(nlohmann::json::parse(json_text));
  if (!read) return "error: " + read.error();
  const auto& s = *read;
  std::string out = "mode=" + std::to_string(static_cast<int>(s.install_mode)) + " args=";
  // A comma follows each argument, the last one too, so ["/x"] shows as "args=/x,".
  for (const auto& a : s.installer_args) out += a + ",";
  out += " endpoints=" + std::to_string(s.endpoints.size());
  // A flag adds its word only when set. An expected line without a word thus also checks that this
  // flag stayed off, which catches a value stored in the wrong field.
  out += s.allow_downgrades ? " downgrades" : "";
  out += s.dangerous_insecure_transport_protocol ? " insecure" : "";
  out += s.dangerous_accept_invalid_certs ? " any-cert" : "";
  out += s.dangerous_accept_invalid_hostnames ? " any-host" : "";
  out += s.require_signed_version ? " signed-version" : "";
  return out;
}

TEST(UpdaterSettings, ReaderForms) {
  // Install modes: 0 basicUi, 1 quiet, 2 passive.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {R"({"endpoints":["https://r.example/q/windows/latest.json"],"pubkey":"k"})",
       "mode=2 args= endpoints=1"},
      {R"({"pubkey":"k","windows":null})", "mode=2 args= endpoints=0"},
      {R"({"pubkey":"k","windows":{}})", "mode=2 args= endpoints=0"},
      {R"({"pubkey":"k","windows":{"installMode":"quiet","installerArgs":["/x"]}})",
       "mode=1 args=/x, endpoints=0"},
      {R"({"pubkey":"k","windows":{"install-mode":"basicUi","installer-args":["/y"]}})",
       "mode=0 args=/y, endpoints=0"},
      {R"({"pubkey":"k","allow-downgrades":true,"unknown":1,"windows":{"other":2}})",
       "mode=2 args= endpoints=0 downgrades"},
      {R"({"pubkey":"k","windows":{"installMode":"Passive"}})",
       "error: unknown variant `Passive`, expected one of `basicUi`, `quiet`, `passive`"},
      {R"({"endpoints":["https://r.example/latest.json"]})", "error: missing field `pubkey`"},
      {R"({"pubkey":7})", "error: invalid type: integer `7`, expected a string"},
      {R"({"pubkey":"k","allowDowngrades":"yes"})",
       "error: invalid type: string \"yes\", expected a boolean"},
      {R"({"pubkey":"k","endpoints":["http://r.example/latest.json"]})",
       "error: The configured updater endpoint must use a secure protocol like `https`."},
      {R"({"pubkey":"k","endpoints":["http://r.example/latest.json"],
           "dangerousInsecureTransportProtocol":true})",
       "mode=2 args= endpoints=1 insecure"},
      {R"({"pubkey":"k","endpoints":["not a url"]})", "error: relative URL without a base"},
      {R"({"pubkey":"k","endpoints":[]})", "mode=2 args= endpoints=0"},
      // Each security flag lands in its own field, under either spelling.
      {R"({"pubkey":"k","requireSignedVersion":true})", "mode=2 args= endpoints=0 signed-version"},
      {R"({"pubkey":"k","dangerousAcceptInvalidCerts":true})", "mode=2 args= endpoints=0 any-cert"},
      {R"({"pubkey":"k","dangerous-accept-invalid-hostnames":true})",
       "mode=2 args= endpoints=0 any-host"},
      {R"({"pubkey":"k","require-signed-version":true,"dangerousAcceptInvalidCerts":false})",
       "mode=2 args= endpoints=0 signed-version"},
  };
  // The JSON text is printed on failure, since the rows have no names.
  for (const auto& [in, out] : rows) EXPECT_EQ(read_settings(in), out) << in;
}

TEST(PackageKindMarker, CodesAndLengths) {
  const std::string prefix(update::kPackageKindMarkerPrefix);
  // A marker is the fixed prefix plus a three-letter code. The last rows break one condition each:
  // an unlisted code, a code one letter short, one letter long, and a right code behind a prefix
  // whose first character is changed.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {prefix + "NSS", "nsis"},
      {prefix + "APP", "appimage"},
      {prefix + "DEB", "deb"},
      {prefix + "RPM", "rpm"},
      {prefix + "MSI", "msi"},
      {prefix + "XYZ", "unknown"},
      {prefix + "NS", "unknown"},
      {prefix + "NSSX", "unknown"},
      {"X" + prefix.substr(1) + "NSS", "unknown"},
  };
  for (const auto& [marker, kind] : rows)
    EXPECT_EQ(update::package_kind_from_marker(marker), kind) << marker;
  // This build's marker: 27 characters that name no kind of the table.
  std::string ours = update::read_package_kind_marker();
  // The length is checked on its own because a cut marker would also give "unknown" on the next
  // line, just as the "NS" row does.
  EXPECT_EQ(ours.size(), 27u);
  EXPECT_EQ(update::package_kind_from_marker(ours), "unknown");
}

}  // namespace
