/*
 * Feeds the shell's argument readers, event messages and crash address parser with good and bad
 * input, and checks the values and error texts they give back. The argument tests pass a pointer
 * to a JSON value, or a null pointer for a missing key, and the table-driven one picks the reader
 * by kind. The event test sends a payload through payload_text and event_message and parses the
 * result again. The crash tests take an address apart, build the endpoint from the parts, and
 * finish with the reporter disabled.
 */
#include "shell/args.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/crash.hpp"
#include "shell/events.hpp"

namespace {

using shell::Json;

enum class Kind { text, optional_text, flag, f64, u32, u64, channel };

// The readers give back different value types, so each case keeps only whether the read succeeded.
// That lets one table cover them all.
bool reads(Kind kind, const Json* value) {
  switch (kind) {
    case Kind::text:
      return shell::read_text(value).ok();
    case Kind::optional_text:
      return shell::read_optional_text(value).ok();
    case Kind::flag:
      return shell::read_flag(value).ok();
    case Kind::f64:
      return shell::read_f64(value).ok();
    case Kind::u32:
      return shell::read_u32(value).ok();
    case Kind::u64:
      return shell::read_u64(value).ok();
    case Kind::channel:
      return shell::read_channel_id(value).ok();
  }
  // Reached only for a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new kind lacks a case.
  return false;
}

TEST(ArgumentKinds, AcceptExactlyTheirJson) {
  struct Case {
    Kind kind;
    const char* json;  // nullptr: key missing
    bool ok;
  };
  // The integer rows sit on the edges of the ranges: 4294967295 is 2^32 - 1 and passes as u32, one
  // more does not. The text 1.0 is refused although it is a whole number, because the parser
  // stores it as a float.
  const Case cases[] = {
      {Kind::text, "\"x\"", true},
      {Kind::text, "\"\"", true},
      {Kind::text, "null", false},
      {Kind::text, "1", false},
      {Kind::text, nullptr, false},
      {Kind::optional_text, "\"x\"", true},
      {Kind::optional_text, "null", true},
      {Kind::optional_text, nullptr, true},
      {Kind::optional_text, "false", false},
      {Kind::flag, "true", true},
      {Kind::flag, "false", true},
      {Kind::flag, "\"true\"", false},
      {Kind::flag, "1", false},
      {Kind::flag, nullptr, false},
      {Kind::f64, "1", true},  // an integer reads as a float
      {Kind::f64, "-1.5", true},
      {Kind::f64, "1e300", true},
      {Kind::f64, "\"1\"", false},
      {Kind::f64, "null", false},
      {Kind::u32, "0", true},
      {Kind::u32, "4294967295", true},
      {Kind::u32, "4294967296", false},
      {Kind::u32, "-1", false},
      {Kind::u32, "1.0", false},
      {Kind::u32, "1.5", false},
      {Kind::u64, "18446744073709551615", true},
      {Kind::u64, "18446744073709551616", false},  // parses as a float
      {Kind::u64, "-1", false},
      {Kind::u64, "2.0", false},
      {Kind::channel, "\"__CHANNEL__:12\"", true},
      {Kind::channel, "\"__CHANNEL__:\"", false},
      {Kind::channel, "\"__CHANNEL__:1a\"", false},
      {Kind::channel, "\"__channel__:1\"", false},
      {Kind::channel, "12", false},
  };
  for (const auto& tc : cases) {
    // The JSON text null and a missing key are different inputs: the first passes the address of a
    // null value, the second a null pointer. The empty Json made for a missing key is never handed
    // to a reader.
    Json value = tc.json ? Json::parse(tc.json) : Json();
    EXPECT_EQ(reads(tc.kind, tc.json ? &value : nullptr), tc.ok)
        << static_cast<int>(tc.kind) << " " << (tc.json ? tc.json : "(missing)");
  }
}

TEST(ArgumentKinds, ReadValuesAndSayWhyNot) {
  Json big = Json::parse("4294967295");
  EXPECT_EQ(*shell::read_u32(&big), 4294967295u);
  // The number is 2^64 - 1, so the digits after the prefix have to be read as an unsigned 64-bit
  // value; a signed one would overflow.
  Json id = "__CHANNEL__:18446744073709551615";
  EXPECT_EQ(*shell::read_channel_id(&id), std::numeric_limits<std::uint64_t>::max());
  Json integer = 3;
  EXPECT_EQ(*shell::read_f64(&integer), 3.0);
  // Built from a C++ int, so the value is held as a signed integer. The message must name the
  // allowed range as well as the number found.
  Json negative = -1;
  EXPECT_EQ(shell::read_u32(&negative).error(),
            "expected an integer from 0 to 4294967295, found the number -1");
  EXPECT_EQ(shell::read_flag(nullptr).error(), "missing required key");
}

TEST(ArgumentKinds, NamedArgumentsOfARawCallAllFail) {
  shell::CommandCall call;
  call.name = "x";
  call.body = shell::Bytes{1};
  // The optional reader accepts a missing key, as the table above shows. Using it here proves that
  // the failure comes from the raw body itself and not from the reader.
  auto result = shell::read_command_arg(call, "json", shell::read_optional_text);
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.error().find("raw body"), std::string::npos);
}

TEST(Events, NameRule) {
  // The second name shows that colons and slashes are allowed, which the deep link event depends
  // on.
  for (const char* ok : {"deep-link", "deep-link://new-url", "update_ready", "a", "Guides9"})
    EXPECT_TRUE(shell::valid_event_name(ok)) << ok;
  for (const char* bad : {"", "a b", "a.b", "é", "a\"b", "a'b", "a;b"})
    EXPECT_FALSE(shell::valid_event_name(bad)) << bad;
}

TEST(Events, MessagesAreJsonThePageParses) {
  // The payload holds what is risky inside a script: a closing script tag, the line separator
  // U+2028 and both kinds of quote.
  Json payload = {{"text", "</script>\u2028\"'"}, {"n", 1}};
  // The payload goes in as JSON text but has to come back as an object, so event_message must
  // embed it as it is and not quote it a second time.
  Json message = Json::parse(shell::event_message("e", shell::payload_text(payload), 7));
  EXPECT_EQ(message, (Json{{"kind", "event"}, {"event", "e"}, {"payload", payload}, {"id", 7}}));

  // Invalid UTF-8 from native code must not throw on the UI thread.
  Json broken = std::string("\xff\xfe");
  // The bytes 0xff and 0xfe occur in no valid UTF-8. The check is just that nothing is thrown; the
  // text produced for them is left open.
  EXPECT_NO_THROW(shell::event_message("e", shell::payload_text(broken), 1));
}

TEST(CrashReporter, ParsesTheAddress) {
  // 32 hex digits in both cases; the parser must keep the letters as written.
  const std::string key = "0123456789abcdef0123456789ABCDEF";
  auto dsn = shell::parse_crash_dsn("https://" + key + "@o1.ingest.example.com/4506");
  // Two layers are tested: the outer result says whether the address was valid, the inner optional
  // whether there was one at all. Both must hold before the double dereference below.
  ASSERT_TRUE(dsn && *dsn);
  const auto& parsed = **dsn;
  EXPECT_EQ(parsed.public_key, key);
  EXPECT_EQ(parsed.host, "o1.ingest.example.com");
  EXPECT_EQ(parsed.project_id, "4506");
  EXPECT_EQ(shell::crash_endpoint(parsed), "https://o1.ingest.example.com/api/4506/messages");

  // An empty address is a success without a value, unlike the invalid ones below, which fail in
  // the outer result.
  EXPECT_EQ(*shell::parse_crash_dsn(""), std::nullopt);
  const std::string invalid[] = {
      "http://" + key + "@host/1",                        // not secure
      "https://" + key.substr(1) + "@host/1",             // 31 digits
      "https://" + key + "0@host/1",                      // 33 digits
      "https://0123456789abcdef0123456789abcdeg@host/1",  // not hex
      "https://" + key + "@host/project",                 // project id not numeric
      "https://" + key + "@host/",                        // no project id
      "https://" + key + "@host",                         // no path
      "https://host/1",                                   // no key
      "https://" + key + "@/1",                           // no host
      "https://" + key + ":secret@host/1",                // key with a password
      "https://" + key + "@host/1?x=1",
      "not an address",
  };
  for (const auto& text : invalid) EXPECT_FALSE(shell::parse_crash_dsn(text)) << text;
}

TEST(CrashReporter, EmptyAddressDisablesAndInvalidOneIsRefused) {
  EXPECT_TRUE(shell::init_crash_reporter("", "quillo-quillo-shell@82"));
  EXPECT_FALSE(shell::init_crash_reporter("https://nope", "quillo-quillo-shell@82"));
  // No expectation follows: the call passes by returning normally after a refused start.
  shell::report_message(shell::CrashLevel::warning, "nothing is sent while disabled");
}

}  // namespace
