// The release check: URL normal form and placeholders, the release document reader, the platform
// choice and the endpoint loop against scripted answers.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "update/release.hpp"
#include "update/url.hpp"

namespace {

using namespace update_test;

// Gives the normalized text or the marked parser message, so the table can mix accepted and
// refused addresses.
std::string url_or_error(std::string_view text) {
  auto u = update::parse_absolute_url(text);
  if (!u) return "error: " + u.error();
  return u->text;
}

TEST(Urls, NormalFormAndParserTexts) {
  // Scheme and host are lowered, the default port is dropped and an empty path becomes a slash.
  // Braces are percent-encoded in the path but kept in the query, so one configured address can
  // hold placeholders in two spellings. The port 99999 is above the limit of 65535.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"HTTPS://Releases.Example.COM:443/quillo-desktop/windows/latest.json",
       "https://releases.example.com/quillo-desktop/windows/latest.json"},
      {"https://h/{{target}}/x?v={{current_version}}",
       "https://h/%7B%7Btarget%7D%7D/x?v={{current_version}}"},
      {"http://127.0.0.1:8080/a b", "http://127.0.0.1:8080/a%20b"},
      {"https://h", "https://h/"},
      {"https://", "error: empty host"},
      {"latest.json", "error: relative URL without a base"},
      {"https://h:99999/", "error: invalid port number"},
      {"https://[::1/", "error: invalid IPv6 address"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(url_or_error(in), out) << in;
}

TEST(Placeholders, EveryOccurrenceInBothForms) {
  // The plus sign has to be encoded because many servers read a bare one in a query as a space.
  EXPECT_EQ(update::percent_encode_version("1.2.3+7"), "1.2.3%2B7");
  EXPECT_EQ(update::percent_encode_version("82.0.0"), "82.0.0");
  // The version is handed over already encoded; expansion inserts the values as they are.
  const update::Placeholders values{update::percent_encode_version("1.2.3+7"), "linux", "x86_64",
                                    "unknown"};
  // Going through the parser is what produces both spellings: encoded braces in the path, plain
  // ones after the question mark. An expansion that knew only one of them would leave half of the
  // address unfilled.
  auto configured = *(update::parse_absolute_url(
      "https://h/{{target}}/{{arch}}/{{target}}/{{current_version}}/{{bundle_type}}"
      "?v={{current_version}}&t={{target}}"));
  EXPECT_EQ(update::expand_placeholders(configured.text, values),
            "https://h/linux/x86_64/linux/1.2.3%2B7/unknown?v=1.2.3%2B7&t=linux");
  // Placeholder names are matched by case, and text that matches none is left in place without an
  // error. This address skips the parser, so its braces are still plain.
  EXPECT_EQ(update::expand_placeholders("https://h/{{TARGET}}/latest.json", values),
            "https://h/{{TARGET}}/latest.json");
}

// The reader's verdict: "ok <version> <form>" or the message.
std::string read_release(const char* text) {
  // The text must be well-formed JSON, since parse throws otherwise. For a repeated key the parser
  // keeps the last value, so the reader sees just version 2.0.0 in the row that gives the key
  // twice.
  auto m = update::read_release_manifest(nlohmann::json::parse(text));
  if (!m) return m.error();
  const auto& r = *m;
  std::string out = "ok " + update::version_text(r.version);
  if (r.platforms) {
    out += " platforms:";
    for (const auto& [key, entry] : *r.platforms) out += " " + key + "=" + entry.url;
  } else {
    // Reads url without a test. That relies on the reader refusing a document that has neither
    // platforms nor url, which a row below checks.
    out += " single=" + *r.url;
  }
  return out;
}

TEST(ReleaseManifest, ReaderForms) {
  // The release may be an object or an array of six values in field order, and a platform entry
  // may likewise be an array of two. The field name serves as another spelling of version, so
  // giving both is a duplicate even when they agree. A null platforms counts as absent and makes
  // the top-level url and signature necessary. When platforms is present they are not needed, yet
  // a top-level url that does not parse is still refused. Leading v letters are dropped, and the
  // version needs all three numbers.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {R"({"version":"82.1.0","platforms":{"linux-x86_64":{"url":"https://d/p","signature":"s","size":1}},"extra":1})",
       "ok 82.1.0 platforms: linux-x86_64=https://d/p"},
      {R"({"version":"vv1.2.4","url":"https://d/p","signature":"s","platforms":null})",
       "ok 1.2.4 single=https://d/p"},
      {R"({"name":"2.0.0","url":"https://d/p","signature":"s"})", "ok 2.0.0 single=https://d/p"},
      {R"(["82.1.0", null, null, {"linux-x86_64":["https://d/p","s"]}, null, null])",
       "ok 82.1.0 platforms: linux-x86_64=https://d/p"},
      {R"({"version":"1.0.0","version":"2.0.0","url":"https://d/p","signature":"s"})",
       "ok 2.0.0 single=https://d/p"},
      {R"({"version":"82.1.0","platforms":{"a":{"url":"https://d/p","signature":"s"}},"url":"https://d/top"})",
       "ok 82.1.0 platforms: a=https://d/p"},
      {R"({"version":"82.1.0","name":"82.1.0","url":"https://d/p","signature":"s"})",
       "duplicate field `version`"},
      {R"({"notes":"x"})", "missing field `version`"},
      {R"({"version":"82.1","url":"https://d/p","signature":"s"})",
       "unexpected end of input while parsing patch version number"},
      {R"({"version":821})", "invalid type: number `821`, expected a string"},
      {R"({"version":"82.1.0"})", "the `url` field was not set on the updater response"},
      {R"({"version":"82.1.0","url":"https://d/p","signature":null})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"82.1.0","url":"https://d/p","signature":"s","pub_date":"2024-13-01T00:00:00Z"})",
       "invalid value for `pub_date`: the 'month' component was not in range"},
      {R"({"version":"82.1.0","url":"https://d/p","signature":"s","pub_date":"2024-05-01 12:00:00Z"})",
       "invalid value for `pub_date`: a character literal was not valid"},
      {R"({"version":"82.1.0","url":"relative","signature":"s","platforms":{}})",
       "relative URL without a base"},
      {R"({"version":"82.1.0","platforms":{"a":{"url":"https://d/p"}}})",
       "missing field `signature`"},
      {R"({"version":"82.1.0","platforms":{"a":["https://d/p"]}})",
       "invalid length 1, expected struct ReleaseManifestPlatform with 2 elements"},
      {R"(["82.1.0", null])", "invalid length 2, expected struct RemoteRelease with 6 elements"},
      {R"("82.1.0")", "invalid type: string \"82.1.0\", expected struct RemoteRelease"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(read_release(in), out) << in;
}

TEST(ReleaseManifest, Rfc3339Dates) {
  // Lower-case separators, fractions and offsets on either side are accepted. Second 60 passes as
  // a leap second at 23:59 local time.
  for (const char* ok : {"2024-05-01T12:00:00Z", "2024-02-29T23:59:60+01:00",
                         "2024-05-01t12:00:00.123z", "2024-05-01T12:00:00-05:30"})
    EXPECT_TRUE(update::check_rfc3339(ok)) << ok;
  // February 29 needs a leap year, which 2023 is not. An offset is required, hour 24 is out of
  // range, nothing may follow the date, and second 60 is refused at 12:30.
  for (const char* bad : {"2023-02-29T00:00:00Z", "2024-05-01T12:00:00", "2024-05-01T24:00:00Z",
                          "2024-05-01", "2024-05-01T12:00:00Z junk", "2024-05-01T12:30:60Z"})
    EXPECT_FALSE(update::check_rfc3339(bad)) << bad;
}

TEST(PlatformChoice, CandidatesInOrder) {
  auto with_keys = [](std::vector<std::string> keys) {
    update::ReleaseManifest m;
    // Makes the map present even when it has no keys. Without it the manifest would count as one
    // with a single top-level package.
    m.platforms.emplace();
    // The key is repeated in url and signature, so the value that comes back shows which entry was
    // chosen.
    for (const auto& k : keys) (*m.platforms)[k] = {"https://d/" + k, "sig-" + k};
    return m;
  };
  // The key with the package kind comes first and the general one is the fallback. For the kind
  // "unknown" there is only the general key.
  auto nsis = update::platform_candidates("windows", "x86_64", "nsis");
  EXPECT_EQ(nsis, (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(update::platform_candidates("linux", "x86_64", "unknown"),
            std::vector<std::string>{"linux-x86_64"});

  // The document lists the general key first, so the result shows that the candidates' order
  // decides.
  EXPECT_EQ(update::choose_platform(with_keys({"windows-x86_64", "windows-x86_64-nsis"}), nsis)
                .value()
                .url,
            "https://d/windows-x86_64-nsis");
  EXPECT_EQ(update::choose_platform(with_keys({"windows-x86_64"}), nsis).value().signature,
            "sig-windows-x86_64");
  // An entry for another package kind is not used as a substitute, and keys are compared by case.
  for (auto keys : {std::vector<std::string>{"windows-x86_64-msi"},
                    std::vector<std::string>{"Windows-x86_64"}}) {
    auto chosen = update::choose_platform(with_keys(keys), nsis);
    ASSERT_FALSE(chosen.ok());
    EXPECT_EQ(update::updater_error_text(chosen.error()),
              "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were "
              "found in the response `platforms` object");
  }
  // Platforms stays unset here, so the candidates are not consulted and the top-level package is
  // returned for any of them.
  update::ReleaseManifest single;
  single.url = "https://d/single";
  single.signature = "s";
  EXPECT_EQ(update::choose_platform(single, nsis).value().url, "https://d/single");
}

update::UpdateClient client_for(std::vector<std::string> endpoints,
                                std::string running = "82.0.0") {
  update::UpdateClient c;
  c.endpoints = std::move(endpoints);
  // Copied from the member because the parameter has been moved from by now.
  c.settings.endpoints = c.endpoints;
  // Dereferenced without a test, so callers must pass a version that parses.
  c.current_version = *(update::parse_version(running));
  c.product_name = "Quillo";
  c.target = "linux";
  c.arch = "x86_64";
  c.package_kind = "unknown";
  return c;
}

// The deep document below is built by cutting off the last character of this text, so it must end
// with the closing brace. The v in front of the version is dropped by the time the update is
// offered as 82.1.0.
const char* kRelease =
    R"({"version":"v82.1.0","platforms":{"linux-x86_64":{"url":"https://d/pkg","signature":"sig"}}})";

// Outcome as text: "nothing", "offered <version> <url>" or the error text.
std::string outcome(const update::CheckOutcome& o) {
  // The three alternatives become one comparable text. The final get needs no test, as the other
  // two have been returned by then.
  if (std::holds_alternative<update::NoUpdate>(o)) return "nothing";
  if (auto* e = std::get_if<update::UpdateError>(&o)) return update::updater_error_text(*e);
  const auto& u = std::get<update::AvailableUpdate>(o);
  return "offered " + u.version + " " + u.download_url + " " + u.signature;
}

TEST(ReleaseCheck, EndpointLoopOutcomes) {
  const std::string a = "https://a.example/latest.json", b = "https://b.example/latest.json";
  struct Row {
    const char* name;
    std::vector<update::HttpResponse> answers;  // one per endpoint asked, in order
    std::string expected;
    std::size_t asked;
  };
  // A valid release whose extra member nests 300,000 deep, well under the feed's size cap.
  const std::string deep_release =
      std::string(kRelease).substr(0, std::string(kRelease).size() - 1) + R"(,"extra":)" +
      std::string(300'000, '[') + std::string(300'000, ']') + "}";
  // A refused connection, an error status or an unusable document moves the loop on to the next
  // endpoint. A 204 ends it with no update, and a body that is not JSON ends it with an error, so
  // the second endpoint is not asked. If none delivers, the kept error is reported: a later 404
  // does not replace what was learned from a bad document, and the general message appears when
  // there were only bad statuses. Nesting that is too deep counts as a bad document and must not
  // exhaust the stack.
  const std::vector<Row> rows = {
      {"refused then release",
       {refused(a), complete(200, kRelease, b)},
       "offered 82.1.0 https://d/pkg sig",
       2},
      {"refused then 204", {refused(a), complete(204, "", b)}, "nothing", 2},
      {"refused only", {refused(a), refused(b)}, "error sending request for url (" + b + ")", 2},
      {"no version then 404",
       {complete(200, R"({"notes":"x"})", a), complete(404, "", b)},
       "missing field `version`",
       2},
      {"500 then 500",
       {complete(500, "", a), complete(500, "", b)},
       "Could not fetch a valid release JSON from the remote",
       2},
      {"not JSON stops the loop",
       {complete(200, "<html>", a)},
       "error decoding response body for url (" + a + ")",
       1},
      {"bad document then release",
       {complete(200, R"({"version":"x"})", a), complete(200, kRelease, b)},
       "offered 82.1.0 https://d/pkg sig",
       2},
      {"204 first", {complete(204, "", a)}, "nothing", 1},
      {"too deep then release",
       {complete(200, deep_release, a), complete(200, kRelease, b)},
       "offered 82.1.0 https://d/pkg sig",
       2},
      {"too deep then 404",
       {complete(200, deep_release, a), complete(404, "", b)},
       "nested deeper than 512 levels",
       2},
  };
  for (const Row& row : rows) {
    std::size_t next = 0;
    // The checked access throws if the loop asks for more answers than the row scripts, so a
    // request too many fails the test. The counter starts at zero for each row, which ties the
    // answers to the order of the endpoints.
    FakeTransport http([&](const update::HttpRequest&) { return row.answers.at(next++); });
    EXPECT_EQ(outcome(update::updater_check(client_for({a, b}), http)), row.expected) << row.name;
    EXPECT_EQ(http.requests.size(), row.asked) << row.name;
  }
}

TEST(ReleaseCheck, RequestsAndVersionDecision) {
  // The same release is returned for any address, so the address actually requested has to be
  // checked from the recorded request.
  FakeTransport http([](const update::HttpRequest&) { return complete(200, kRelease); });
  // The running version carries build metadata so that the request shows its plus sign encoded as
  // %2B. The upper-case host comes out lowered, which shows that the endpoint was normalized
  // before it was used.
  auto client = client_for(
      {"https://R.example/{{target}}/{{arch}}/latest.json?v={{current_version}}"}, "82.0.0+7");
  EXPECT_EQ(outcome(update::updater_check(client, http)), "offered 82.1.0 https://d/pkg sig");
  // Stops here if the count is wrong, because the first request is read next.
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_EQ(http.requests[0].url, "https://r.example/linux/x86_64/latest.json?v=82.0.0%2B7");
  EXPECT_EQ(http.requests[0].accept, "application/json");
  EXPECT_EQ(http.requests[0].user_agent, "quillo-updater/2.14.1");

  // Not newer: nothing, and a missing platform entry is never looked up.
  FakeTransport same([](const update::HttpRequest&) {
    return complete(
        200,
        R"({"version":"v82.0.0","platforms":{"other":{"url":"https://d/p","signature":"s"}}})");
  });
  EXPECT_EQ(outcome(update::updater_check(client_for({"https://r/l.json"}), same)), "nothing");
  // Again lacks an entry for this platform, but now the release is newer and the same gap is an
  // error. Together with the case above this fixes the order: versions are compared first, then
  // the platform is chosen.
  FakeTransport newer_no_entry([](const update::HttpRequest&) {
    return complete(
        200, R"({"version":"83.0.0","platforms":{"other":{"url":"https://d/p","signature":"s"}}})");
  });
  EXPECT_EQ(outcome(update::updater_check(client_for({"https://r/l.json"}), newer_no_entry)),
            "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
            "`platforms` object");
}

}  // namespace
