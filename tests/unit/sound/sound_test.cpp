/*
 * Checks the sound cues from synthesis to playback. Tones are turned into voices, which are
 * vectors of mono samples at a given rate; mix_voices adds the voices into an interleaved buffer
 * and drops those that have ended. The engine tests run this against a fake audio backend: a
 * request makes the engine add a voice and play the stream, the test pulls frames as the device
 * would, and the backend's log shows the order of open, play, pause and close. Shared voices are
 * read under the engine's mutex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "audio_fake/fake_audio_backend.hpp"
#include "recorder/test_support.hpp"
#include "sound/commands.hpp"
#include "sound/engine.hpp"
#include "sound/synth.hpp"

namespace sound {
namespace {

using audio::AudioError;
using audio::SampleFormat;
using recorder_test::eventually;
using recorder_test::tone_amplitude;
using namespace std::chrono_literals;

std::vector<float> voice_of(Sound sound, Style style, double rate) {
  return synthesize_voice(tones_of(sound), style, rate);
}

TEST(Synthesis, LengthsAndToneStartsAtEachRate) {
  struct Row {
    Sound sound;
    Style style;
    double rate;
    std::size_t length;
    std::size_t second_tone;  // 0: a single tone
  };
  // The lengths follow from the times. At 48000 Hz a tap tone takes 9600 samples (200 ms) and a
  // punt tone 6720 (140 ms). The second tone of lock starts after 45 ms, or 2160 samples, so lock
  // with tap has 2160 + 9600 = 11760. At 44100 Hz, 45 ms is 1984.5 samples and the start comes out
  // as 1984.
  const Row rows[] = {
      {Sound::begin, Style::punt, 48000, 6720, 0},
      {Sound::begin, Style::tap, 48000, 9600, 0},
      {Sound::lock, Style::tap, 48000, 11760, 2160},
      {Sound::lock, Style::punt, 48000, 8880, 2160},
      {Sound::confirm, Style::tap, 48000, 12480, 2880},
      {Sound::confirm, Style::punt, 48000, 9600, 2880},
      {Sound::cancel, Style::punt, 48000, 6720, 0},
      {Sound::begin, Style::punt, 44100, 6174, 0},
      {Sound::lock, Style::tap, 44100, 10804, 1984},
  };
  for (const Row& row : rows) {
    std::vector<float> voice = voice_of(row.sound, row.style, row.rate);
    EXPECT_EQ(voice.size(), row.length) << static_cast<int>(row.sound) << " at " << row.rate;
    // A single-tone sound has no tone at index 1, so the subspan below would reach past its end.
    if (row.second_tone == 0) continue;
    // Both tones add up sample by sample: the first alone, plus the second alone.
    auto tones = tones_of(row.sound);
    std::vector<float> first = synthesize_voice(tones.subspan(0, 1), row.style, row.rate);
    // Synthesized alone, the second tone keeps its start time, so its voice begins with silence
    // and lines up with the full voice index by index.
    std::vector<float> second = synthesize_voice(tones.subspan(1, 1), row.style, row.rate);
    for (std::size_t i = 0; i < std::min(first.size(), second.size()); ++i) {
      ASSERT_EQ(voice[i], first[i] + second[i]) << i;
    }
    EXPECT_EQ(std::count(second.begin(), second.begin() + static_cast<long>(row.second_tone), 0.0f),
              static_cast<long>(row.second_tone))
        << "the second tone starts at sample " << row.second_tone;
    // Looks a few samples past the start, because a wave may itself begin at zero.
    EXPECT_NE(second[row.second_tone + 5], 0.0f);
  }
  // The error sound has no tones, so a request for it carries nothing to play.
  EXPECT_TRUE(tones_of(Sound::error).empty());
}

TEST(Synthesis, PuntIsALowThumpAndTapABrightClick) {
  std::vector<float> punt = voice_of(Sound::begin, Style::punt, 48000);
  // 90 ms at 48000 Hz is 4320 samples; the other 2400 of the 6720 must be exact silence.
  EXPECT_TRUE(std::all_of(punt.begin() + 4320, punt.end(), [](float x) { return x == 0; }))
      << "the thump ends at 90 ms";
  // A few zeros are allowed within the thump, since the wave can cross zero right on a sample.
  EXPECT_GT(std::count_if(punt.begin(), punt.begin() + 4320, [](float x) { return x != 0; }), 4000);
  auto peak = [](const std::vector<float>& v) {
    float p = 0;
    for (float x : v) p = std::max(p, std::abs(x));
    return p;
  };
  EXPECT_LE(peak(punt), 0.063f);
  EXPECT_GT(peak(punt), 0.03f);
  // Compares the strength at a low and a high frequency. The factor of ten must hold in this
  // direction for punt and in the opposite one for tap.
  EXPECT_GT(tone_amplitude(punt, 200, 48000), 10 * tone_amplitude(punt, 1318.5, 48000));

  std::vector<float> tap = voice_of(Sound::begin, Style::tap, 48000);
  EXPECT_LE(peak(tap), 0.18f * 1.25f);
  EXPECT_GT(peak(tap), 0.1f);
  EXPECT_GT(tone_amplitude(tap, 1318.5, 48000), 10 * tone_amplitude(tap, 200, 48000));
  EXPECT_NE(tap.back(), 0.0f) << "a tap tone runs to the end of the voice";
}

TEST(Mixing, SumsVoicesIntoEveryChannelAndDropsFinishedOnes) {
  // Each voice is its samples plus the position of the next one to play. The voices have three and
  // five samples, so one ends during the first mix and the other does not.
  std::vector<Voice> voices{{{0.5f, 0.5f, 0.8f}, 0}, {{0.25f, 0.25f, 0.8f, 0.1f, 0.2f}, 0}};
  // The filler -9 would show up in the sums if the mixer added to the buffer instead of
  // overwriting it.
  std::vector<float> stereo(6, -9.0f);
  mix_voices(voices, stereo.data(), stereo.size(), 2);
  EXPECT_EQ(stereo, (std::vector<float>{0.75f, 0.75f, 0.75f, 0.75f, 1.6f, 1.6f})) << "no limiting";
  ASSERT_EQ(voices.size(), 1u) << "the first voice played out";
  EXPECT_EQ(voices[0].position, 3u);

  std::vector<float> odd(7, -9.0f);  // three channels: the last frame is one sample short
  mix_voices(voices, odd.data(), odd.size(), 3);
  // The two samples left in the voice fill two frames of three channels. The seventh value belongs
  // to an incomplete frame and must be silence, not leftover filler.
  EXPECT_EQ(odd, (std::vector<float>{0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.0f}));
  EXPECT_TRUE(voices.empty());

  // Without voices the buffer must still be written, or the device would play whatever was in it.
  std::vector<float> silent(4, -9.0f);
  mix_voices(voices, silent.data(), silent.size(), 2);
  EXPECT_EQ(silent, std::vector<float>(4, 0.0f));
}

TEST(SoundNames, OnlyTheExactNamesAreRead) {
  EXPECT_EQ(read_sound("begin"), Sound::begin);
  EXPECT_EQ(read_sound("error"), Sound::error);
  EXPECT_EQ(read_style("tap"), Style::tap);
  EXPECT_EQ(read_style("punt"), Style::punt);
  EXPECT_FALSE(read_sound("start"));
  // A number is refused even where it could match an enumerator's value.
  EXPECT_FALSE(read_sound(2));
  EXPECT_FALSE(read_style("Tap"));
  EXPECT_FALSE(read_style(nullptr));
}

// Sets up the fake backend with one stereo output as the default, but leaves the engine to
// start(), so that a test can change the devices first. Calling request() before start() would use
// a null engine.
class SoundEngineTest : public ::testing::Test {
 protected:
  SoundEngineTest() {
    backend = std::make_shared<fake::FakeAudioBackend>();
    backend->add_render("spk", {2, 48000, SampleFormat::f32});
    backend->set_default_render("spk");
  }

  void request(Sound sound, Style style) {
    auto tones = tones_of(sound);
    // The request owns a copy of the tones, so it does not depend on the span staying valid while
    // it waits to be handled.
    engine->request(SoundRequest{std::vector<Tone>(tones.begin(), tones.end()), style});
  }

  // Pulls frames from the playing stream of `key` and returns the left channel.
  std::vector<float> pull(const std::string& key, std::size_t frames) {
    std::vector<float> buffer(frames * 2);
    // An empty result means the backend did not render, which a comparison with expected samples
    // then reports.
    if (!backend->render(key, buffer.data(), buffer.size())) return {};
    std::vector<float> left;
    for (std::size_t i = 0; i < buffer.size(); i += 2) {
      EXPECT_EQ(buffer[i], buffer[i + 1]) << "both channels carry the same sample";
      left.push_back(buffer[i]);
    }
    return left;
  }

  int count(const std::string& entry) {
    auto log = backend->log();
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
  }

  // The engine opens the default output without waiting for a request, so devices the test needs
  // at startup must be in place before this call.
  void start() { engine = std::make_unique<SoundEngine>(backend, 10ms); }

  std::shared_ptr<fake::FakeAudioBackend> backend;
  // Declared after the backend, so the engine is destroyed first, while the fixture still holds
  // the backend.
  std::unique_ptr<SoundEngine> engine;
};

TEST_F(SoundEngineTest, PlaysARequestAndPausesOnceItHasPlayedOut) {
  start();
  ASSERT_TRUE(backend->wait_log("pause spk"));
  EXPECT_EQ(backend->log(), (std::vector<std::string>{"open spk", "pause spk"})) << "opened paused";

  request(Sound::begin, Style::punt);
  ASSERT_TRUE(backend->wait_log("play spk"));
  // 7000 frames are more than the 6720 of the voice, so this pull plays it to its end and 280
  // frames of silence follow.
  std::vector<float> heard = pull("spk", 7000);
  std::vector<float> want = voice_of(Sound::begin, Style::punt, 48000);
  want.resize(7000, 0.0f);
  EXPECT_EQ(heard, want);
  // The count is 2 because the log already holds the pause from opening.
  EXPECT_TRUE(backend->wait_log("pause spk", 2)) << "paused after a poll finds no voice";
  EXPECT_EQ(count("open spk"), 1);
}

TEST_F(SoundEngineTest, QuickRequestsPlayTogether) {
  start();
  ASSERT_TRUE(backend->wait_log("pause spk"));
  request(Sound::begin, Style::tap);
  request(Sound::begin, Style::tap);
  // Both voices must be present before the first pull. Otherwise the second would start later and
  // the samples would not be exactly doubled.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(engine->shared()->voices_mutex);
    return engine->shared()->voices.size() == 2;
  }));
  std::vector<float> heard = pull("spk", 100);
  std::vector<float> one = voice_of(Sound::begin, Style::tap, 48000);
  for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], one[i] + one[i]) << i;
}

TEST_F(SoundEngineTest, ReopensAfterAStreamFailureButNotAfterAnUnderrun) {
  start();
  ASSERT_TRUE(backend->wait_log("pause spk"));
  // An underrun leaves the stream usable, so the next request plays on it and the open count stays
  // at 1.
  ASSERT_TRUE(backend->fail_stream("spk", AudioError{AudioError::Kind::xrun, "underrun"}));
  request(Sound::cancel, Style::tap);
  ASSERT_TRUE(backend->wait_log("play spk"));
  EXPECT_EQ(count("open spk"), 1);

  ASSERT_TRUE(backend->fail_stream("spk", AudioError{AudioError::Kind::failure, "device lost"}));
  request(Sound::cancel, Style::tap);
  // Waits for the second play entry, since the first is still in the log from the request before
  // the failure.
  ASSERT_TRUE(backend->wait_log("play spk", 2));
  EXPECT_EQ(count("open spk"), 2);
  EXPECT_EQ(count("close spk"), 1);
}

TEST_F(SoundEngineTest, FollowsTheDefaultOutputDevice) {
  backend->add_render("hdmi", {6, 44100, SampleFormat::f32});
  start();
  ASSERT_TRUE(backend->wait_log("pause spk"));
  // The change is made while spk is open and paused; the next request has to notice it, close spk
  // and open hdmi.
  backend->set_default_render("hdmi");
  request(Sound::confirm, Style::punt);
  ASSERT_TRUE(backend->wait_log("play hdmi"));
  EXPECT_EQ(count("close spk"), 1);
  EXPECT_EQ(backend->stream_channels("hdmi"), 6);
  std::vector<float> buffer(6 * 10);
  ASSERT_TRUE(backend->render("hdmi", buffer.data(), buffer.size()));
  std::vector<float> want = voice_of(Sound::confirm, Style::punt, 44100);
  // The samples are interleaved, so 6 * 9 + 5 = 59 is the last channel of the tenth frame, the
  // final value in the buffer.
  EXPECT_EQ(buffer[6 * 9 + 5], want[9]) << "synthesized at the new device's rate, in every channel";
}

TEST_F(SoundEngineTest, WithoutAnOutputRequestsAreDroppedUntilOneAppears) {
  backend->set_default_render(std::nullopt);
  start();
  request(Sound::begin, Style::punt);
  request(Sound::lock, Style::punt);
  // Both handled before the device appears: one lookup at start, two for each dropped request
  // (the current default, then the failed reopen).
  ASSERT_TRUE(backend->wait_render_lookups(5));
  // The device may appear only once both earlier requests have been handled. One still waiting
  // would play on it and make the voice count below too high.
  backend->set_default_render("spk");
  request(Sound::begin, Style::punt);
  ASSERT_TRUE(backend->wait_log("play spk"));
  EXPECT_EQ(count("open spk"), 1);
  // The engine can change the voices from another thread, so the lock is held while they are
  // counted.
  std::lock_guard lock(engine->shared()->voices_mutex);
  EXPECT_EQ(engine->shared()->voices.size(), 1u) << "the earlier requests were dropped";
}

}  // namespace
}  // namespace sound
