/*
 * Checks the shared helpers for Base64, depth-limited JSON, percent escapes, results and the
 * serial worker. The text helpers are tested mostly through tables or short literals that put
 * valid input next to its nearest broken neighbour. The worker test alone uses threads and real
 * time, with promises to fix the order wherever a sleep isn't needed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/bounded_json.hpp"
#include "common/percent.hpp"
#include "common/result.hpp"
#include "common/serial_worker.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Base64, EncodesAndDecodesTheStandardAlphabet) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* text;
  };
  // Covers the three padding lengths and the last two symbols of the alphabet: 0xfb 0xff 0xbf
  // splits into the six-bit groups 62, 63, 62, 63, which gives "+/+/".
  const Case cases[] = {{{}, ""},
                        {{0}, "AA=="},
                        {{0, 0xff}, "AP8="},
                        {{'a', 'b', 'c'}, "YWJj"},
                        {{0xfb, 0xff, 0xbf, 0x00}, "+/+/AA=="}};
  for (const auto& tc : cases) {
    EXPECT_EQ(common::base64_encode(tc.bytes), tc.text);
    EXPECT_EQ(common::base64_decode(tc.text), tc.bytes) << tc.text;
  }
  EXPECT_EQ(common::base64_decode("YWJj"), common::base64_decode("YWJj=="));  // padding optional
  // '-' belongs to the URL-safe alphabet and is refused; so is data that follows padding.
  EXPECT_FALSE(common::base64_decode("YW-j"));
  EXPECT_FALSE(common::base64_decode("YQ==YQ"));
}

// Gives balanced text, for example "[[]]" for a depth of 2.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(BoundedJson, RefusesNestingPastTheLimitAndOnlyThat) {
  using common::kMaxJsonDepth;
  struct Case {
    std::string text;
    bool within;
  };
  std::string deep_object;
  for (std::size_t i = 0; i < 100'000; ++i) deep_object += "{\"a\":";
  deep_object += "1" + std::string(100'000, '}');
  // The limit applies to the deepest point, not to the number of brackets: two siblings of
  // kMaxJsonDepth - 1 inside one outer pair reach exactly the limit, so a closer has to lower the
  // count again.
  const Case cases[] = {
      {"1", true},
      {nested(kMaxJsonDepth), true},
      {nested(kMaxJsonDepth + 1), false},
      {nested(100'000), false},
      {deep_object, false},
      {"[" + nested(kMaxJsonDepth - 1) + "," + nested(kMaxJsonDepth - 1) + "]", true},
      // Brackets in strings, escaped quotes included, are text, not nesting.
      {"[\"" + std::string(2000, '[') + "\"]", true},
      {"[\"\\\"" + std::string(2000, '{') + "\"]", true},
      // Closers never seen opened do not earn depth for later openers.
      {std::string(2000, ']') + nested(kMaxJsonDepth + 1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::json_depth_within(c.text), c.within) << c.text.substr(0, 40);
    auto parsed = common::parse_bounded_json<nlohmann::json>(c.text);
    if (!c.within) {
      ASSERT_FALSE(parsed.ok());
      // The case with stray closers isn't valid JSON either, yet it must report the depth; the
      // depth check therefore has to come before parsing.
      EXPECT_EQ(parsed.error(), "nested deeper than 512 levels");
    }
  }
  EXPECT_EQ(common::parse_bounded_json<nlohmann::json>("[1, 2").error(), "not valid JSON");
  EXPECT_EQ(*common::parse_bounded_json<nlohmann::json>(R"({"a": [1, "]]"]})"),
            (nlohmann::json{{"a", {1, "]]"}}}));
}

TEST(Percent, EncodesWhatTheSetDoesNotKeepAndDecodesOnlyWholeEscapes) {
  constexpr common::CharSet kept("abc/");
  // The percent sign is not in the kept set and becomes %25, and each byte of a multi-byte
  // character gets an escape of its own.
  EXPECT_EQ(common::percent_encode("ab c/\xC3\xA9%", kept), "ab%20c/%C3%A9%25");
  // The explicit length keeps the zero byte, where a plain C string would end after "a".
  EXPECT_EQ(common::percent_encode(std::string("a\0b", 3), kept), "a%00b");
  EXPECT_EQ(common::percent_decode("ab%20c%2f%C3%A9"), "ab c/\xC3\xA9");
  EXPECT_EQ(common::percent_decode(""), "");
  for (const char* broken : {"%", "%2", "a%zz", "%2g"})
    EXPECT_FALSE(common::percent_decode(broken));
}

TEST(Result, TellsTheValueFromTheErrorEvenForText) {
  common::Result<std::string> value = std::string("fine");
  common::Result<std::string> error = common::fail("broken");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "fine");
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error(), "broken");
  common::Outcome done;
  common::Outcome failed = common::fail("no");
  EXPECT_TRUE(done);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no");
}

// Jobs run one at a time in posting order; a delayed job waits its turn without holding the lane.
TEST(SerialWorker, RunsJobsInOrderAndDelayedOnesWhenDue) {
  std::mutex mutex;
  std::vector<std::string> ran;
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    ran.push_back(std::move(what));
  };
  std::promise<void> finished;
  {
    common::SerialWorker lane("test-lane");
    std::promise<void> release;
    // The first job waits on this gate until the other two are posted, so the order of "first" and
    // "second" comes from the queue and not from lucky timing. A shared future is used because it
    // can be copied into the job.
    auto gate = release.get_future().share();
    lane.post([&, gate] {
      gate.wait();
      note("first");
    });
    lane.post_after(150ms, [&] { note("delayed"); });
    lane.post([&] { note("second"); });
    release.set_value();
    std::this_thread::sleep_for(300ms);  // the delayed job is due before the next post
    lane.post([&] {
      note("third");
      EXPECT_TRUE(lane.on_worker_thread());
      finished.set_value();
    });
    // The last job fulfils the promise, so by now the earlier ones have run as well.
    ASSERT_EQ(finished.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(lane.on_worker_thread());
  }
  // "delayed" was posted second but runs third: its 150 ms have not passed when "second" is ready,
  // and they have by the time "third" is posted after 300 ms.
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "delayed", "third"}));
}

}  // namespace
