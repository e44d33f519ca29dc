/*
 * Drives the recorder through its public calls against a scripted audio backend and checks the
 * answers, the frames on the channel, the order of device calls and the shared state. The recorder
 * works on a thread of its own: start and stop return answers, while other commands take effect
 * later, so tests wait for a log entry or poll before they look. Cues make a backend call fail or
 * block, which covers retries, fallback to the default device and a hung thread. Expected sample
 * counts follow from 48 kHz input: 144 outputs for a new stream's first 10 ms buffer, then 160.
 */
#include "recorder/recorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include "audio_fake/fake_audio_backend.hpp"
#include "recorder/test_support.hpp"

namespace recorder {
namespace {

using audio::AudioError;
using audio::SampleFormat;
using fake::Call;
using fake::Cue;
using recorder_test::eventually;
using recorder_test::RecordingChannel;
using namespace std::chrono_literals;

class RecorderTest : public ::testing::Test {
 protected:
  RecorderTest() { rebuild(); }
  // Blocked backend calls are let go first, so that no thread stays stuck in one. The recorder is
  // then destroyed by hand because its callbacks use `mutex`, `reports` and `errors`, which are
  // declared after it and would otherwise be gone before it.
  ~RecorderTest() override {
    backend->release();
    recorder.reset();
  }

  // A fresh backend with "mic" (the default, 48 kHz mono float) and "usb" (44.1 kHz stereo i16).
  void rebuild() {
    // The old recorder goes before its backend is replaced and before the lists are cleared. The
    // new one is not built here but by the next r() call.
    if (backend) backend->release();
    recorder.reset();
    backend = std::make_shared<fake::FakeAudioBackend>();
    backend->add_capture("mic", {1, 48000, SampleFormat::f32});
    backend->add_capture("usb", {2, 44100, SampleFormat::i16}, "USB headset");
    backend->set_default_capture("mic");
    std::lock_guard lock(mutex);
    reports.clear();
    errors.clear();
  }

  // Builds the recorder on first use, so a test can still change `timings` or cue the backend
  // beforehand. The check is not locked: when several threads are to call this, one call must have
  // come first.
  Recorder& r() {
    if (!recorder) {
      RecorderEnv env;
      env.backend = backend;
      env.timings = timings;
      // The callbacks can run on the recorder's thread while the test reads the lists, hence the
      // lock here and in the readers.
      env.report_problem = [this](const std::string& text) {
        std::lock_guard lock(mutex);
        reports.push_back(text);
      };
      env.log_error = [this](const std::string& text) {
        std::lock_guard lock(mutex);
        errors.push_back(text);
      };
      recorder = std::make_unique<Recorder>(env);
    }
    return *recorder;
  }

  std::vector<std::string> reported() {
    std::lock_guard lock(mutex);
    return reports;
  }
  std::vector<std::string> logged_errors() {
    std::lock_guard lock(mutex);
    return errors;
  }

  // Delivers `seconds` of a tone to the device's newest stream in 10 ms buffers.
  bool deliver(const std::string& key, double seconds) {
    // Any key other than "usb" gets 48 kHz mono float, so this helper suits only devices
    // registered with that format.
    bool stereo_i16 = key == "usb";
    double rate = stereo_i16 ? 44100 : 48000;
    auto per_buffer = static_cast<std::size_t>(rate / 100);
    // Rounding matters because products such as 0.29 · 100 can land just below the whole number
    // and would lose a buffer if truncated.
    auto buffers = static_cast<int>(std::lround(seconds * 100));
    for (int b = 0; b < buffers; ++b) {
      auto tone = recorder_test::sine(1000, 0.5, rate, per_buffer, phase);
      phase += 2 * 3.141592653589793 * 1000 * static_cast<double>(per_buffer) / rate;
      bool ok = false;
      if (stereo_i16) {
        std::vector<std::int16_t> words;
        // Each sample is written twice, once per channel, so averaging the stereo pair gives the
        // tone back. A buffer is 882 words for 441 frames.
        for (float x : tone) words.insert(words.end(), 2, static_cast<std::int16_t>(x * 32767));
        ok = backend->deliver(key, words.data(), words.size());
      } else {
        ok = backend->deliver(key, tone.data(), tone.size());
      }
      // A refused buffer ends the delivery; tests also use the false result as proof that no
      // stream takes audio.
      if (!ok) return false;
    }
    return true;
  }

  std::size_t out_size() {
    auto shared = r().shared();
    std::lock_guard lock(shared->mutex);
    return shared->out.size();
  }

  // Runs `read` under the shared lock, so it must not take that lock again. The plain `auto`
  // return type drops references, which means callers get a copy that stays valid after the lock
  // is released.
  template <class F>
  auto read_shared(F read) {
    auto shared = r().shared();
    std::lock_guard lock(shared->mutex);
    return read(*shared);
  }

  // Counts exact entries only, over everything since the last rebuild.
  int count(const std::string& entry) {
    auto log = backend->log();
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
  }

  // This is what a successful start looks like; a failed one carries an error and is not ok.
  static bool is_null(const shell::Answer& a) { return a.ok() && a.json.is_null(); }
  static std::uint64_t samples_of(const shell::Answer& a) { return a.json.get<std::uint64_t>(); }

  // Passed on when r() builds the recorder, so a change after that first call has no effect on it.
  RecorderTimings timings{10ms, 300ms, 1000ms, 50ms};
  std::shared_ptr<fake::FakeAudioBackend> backend;
  std::unique_ptr<Recorder> recorder;
  std::mutex mutex;
  std::vector<std::string> reports;
  std::vector<std::string> errors;
  double phase = 0;
};

TEST_F(RecorderTest, StartRecordsAndStopAnswersTheSamplesSent) {
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(is_null(r().start(0, channel)));
  EXPECT_EQ(backend->log(), (std::vector<std::string>{"config mic", "open mic", "play mic"}));
  EXPECT_TRUE(read_shared([](RecorderShared& s) { return s.stream_open; }));

  // Twenty buffers give 3,184 samples: frames of 944, 800 and 800 leave on their own, and the stop
  // sends the remaining 640.
  ASSERT_TRUE(deliver("mic", 0.2));
  shell::Answer stopped = r().stop();
  ASSERT_TRUE(stopped.ok());
  auto frames = channel->frames();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(samples_of(stopped), channel->total_samples());
  EXPECT_EQ(channel->total_samples(), 144u + 19 * 160u)
      << "all of 0.2 s at 16 kHz, less the look-ahead";
  for (const auto& f : frames) EXPECT_FALSE(std::isnan(f.level));
  // The last frame is left out because the stop sends whatever waits, however short.
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_GE(frames[i].samples.size(), 800u);

  EXPECT_TRUE(backend->wait_log("close mic")) << "without keep-ready the stream closes at stop";
  // The stop answers before the stream is necessarily closed, so the flag is polled rather than
  // read once.
  EXPECT_TRUE(
      eventually([&] { return !read_shared([](RecorderShared& s) { return s.stream_open; }); }));
  EXPECT_TRUE(reported().empty());
}

TEST_F(RecorderTest, LeadInDropsTheFirstAudioAndSendsNoPreRoll) {
  r().keep_ready(true);
  ASSERT_TRUE(backend->wait_log("play mic"));
  ASSERT_TRUE(deliver("mic", 0.5));  // idle: kept as pre-roll
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(is_null(r().start(0.14, channel)));
  // A start with a lead-in empties the pre-roll at once instead of sending it, since that audio
  // was captured before the recording is meant to begin.
  EXPECT_EQ(out_size(), 0u);
  ASSERT_TRUE(deliver("mic", 0.1));  // captured before now + 0.29 s
  EXPECT_EQ(samples_of(r().stop()), 0u);
  EXPECT_TRUE(channel->frames().empty());
}

TEST_F(RecorderTest, ReadyMicrophoneGivesANanLevelPreRollFrame) {
  r().keep_ready(true);
  ASSERT_TRUE(backend->wait_log("play mic"));
  // Half a second makes 144 + 49 · 160 = 7,984 samples, more than the 4,800 that a start sends as
  // pre-roll.
  ASSERT_TRUE(deliver("mic", 0.5));
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(is_null(r().start(0, channel)));
  ASSERT_TRUE(deliver("mic", 0.1));
  std::uint64_t sent = samples_of(r().stop());

  auto frames = channel->frames();
  ASSERT_GE(frames.size(), 3u);
  // A NaN level marks the frame as pre-roll and sets it apart from live audio, whose level is a
  // number.
  EXPECT_TRUE(std::isnan(frames[0].level));
  EXPECT_EQ(frames[0].samples.size(), 4800u);
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_FALSE(std::isnan(frames[i].level));
  EXPECT_EQ(sent, channel->total_samples());
  // The stream was already running, so all ten buffers yield 160 and no look-ahead is lost a
  // second time.
  EXPECT_EQ(sent, 4800u + 1600u);

  // Commands are handled in order, so once the next start answers the stop has been handled.
  ASSERT_TRUE(is_null(r().start(0, std::make_shared<RecordingChannel>())));
  EXPECT_EQ(count("close mic"), 0) << "keep-ready keeps the stream between recordings";
}

TEST_F(RecorderTest, KeepReadyOpensTheDefaultInputAtOnceAndClosesWhenTurnedOff) {
  r().keep_ready(true);
  ASSERT_TRUE(backend->wait_log("play mic"));
  // The log entry can appear before the recorder's thread has updated the shared flags, so these
  // are polled.
  EXPECT_TRUE(eventually([&] {
    return read_shared([](RecorderShared& s) { return s.stream_open && s.keep_ready; });
  }));
  r().keep_ready(false);
  ASSERT_TRUE(backend->wait_log("close mic"));
  EXPECT_TRUE(
      eventually([&] { return !read_shared([](RecorderShared& s) { return s.stream_open; }); }));
}

TEST_F(RecorderTest, ChoosingAMicrophoneWhileClosedOpensNothingUntilTheStart) {
  r().select_microphone("fake:usb");
  ASSERT_TRUE(is_null(r().start(0, std::make_shared<RecordingChannel>())));
  // The log starts with usb: choosing it opened nothing, and the default microphone was never
  // touched.
  EXPECT_EQ(backend->log(), (std::vector<std::string>{"config usb", "open usb", "play usb"}));
  EXPECT_DOUBLE_EQ(read_shared([](RecorderShared& s) { return s.resampler.step; }),
                   44100.0 / 16000);
  ASSERT_TRUE(deliver("usb", 0.1));
  // 4,410 input frames at a step of 2.75625 come to just under 1,600 outputs once the look-ahead
  // is taken off.
  EXPECT_GT(samples_of(r().stop()), 1500u);
}

TEST_F(RecorderTest, ChoosingAMicrophoneDuringARecordingAppliesAtStop) {
  // With keep-ready on, the new choice must open by itself after the stop; with it off, nothing
  // may open until the next start.
  for (bool keep_ready : {true, false}) {
    rebuild();
    r().keep_ready(keep_ready);
    auto channel = std::make_shared<RecordingChannel>();
    ASSERT_TRUE(is_null(r().start(0, channel)));
    r().select_microphone("fake:usb");
    // Commands are handled in order, so this answer proves that the selection before it was
    // handled too. Without it the check below could pass merely because the selection was still
    // queued.
    ASSERT_TRUE(is_null(r().start(0, channel)));  // handled after the change: still on mic
    EXPECT_TRUE(deliver("mic", 0.1)) << "the running stream stays";
    EXPECT_EQ(count("open usb"), 0);
    r().stop();
    ASSERT_TRUE(backend->wait_log("close mic"));
    if (keep_ready) {
      EXPECT_TRUE(backend->wait_log("play usb"));
    } else {
      ASSERT_TRUE(is_null(r().start(0, channel)));  // now the new choice opens
      EXPECT_EQ(backend->log().back(), "play usb");
    }
  }
}

TEST_F(RecorderTest, MissingChosenMicrophoneFallsBackAndReturnsOnceItIsBack) {
  r().select_microphone("fake:headset");
  r().keep_ready(true);
  ASSERT_TRUE(backend->wait_log("play mic"));
  EXPECT_TRUE(read_shared([](RecorderShared& s) { return s.picked_missing; }));
  EXPECT_TRUE(reported().empty()) << "a missing device is no failure";

  backend->add_capture("headset", {1, 16000, SampleFormat::i16});
  // No new selection is made here: the start itself has to notice that the device is back.
  ASSERT_TRUE(is_null(r().start(0, std::make_shared<RecordingChannel>())));
  auto log = backend->log();
  auto closed = std::find(log.begin(), log.end(), "close mic");
  ASSERT_NE(closed, log.end()) << "the probe found the headset: the default input gave way";
  EXPECT_EQ(log.back(), "play headset");
  EXPECT_FALSE(read_shared([](RecorderShared& s) { return s.picked_missing; }));
}

TEST_F(RecorderTest, ChosenMicrophoneFailingTwiceFallsBackThenReturnsAtStop) {
  // Two failures are cued because a failed open is tried once more; with only one the retry would
  // succeed and no fallback would happen. The pair still leads to a single report.
  backend->cue("usb", Call::open, Cue{Cue::Kind::fail, "device busy"});
  backend->cue("usb", Call::open, Cue{Cue::Kind::fail, "device busy"});
  r().select_microphone("fake:usb");
  r().keep_ready(true);
  ASSERT_TRUE(backend->wait_log("play mic"));
  EXPECT_EQ(reported(),
            (std::vector<std::string>{"the picked microphone failed to open: device busy"}));
  EXPECT_TRUE(
      eventually([&] { return read_shared([](RecorderShared& s) { return s.picked_failed; }); }));

  ASSERT_TRUE(is_null(r().start(0, std::make_shared<RecordingChannel>())));
  EXPECT_TRUE(deliver("mic", 0.05));
  r().stop();  // keep-ready and picked_failed: the probe succeeds, the chosen one reopens
  ASSERT_TRUE(backend->wait_log("play usb"));
  // The fallback stream must be gone as well, or two microphones would stay open at once.
  EXPECT_EQ(backend->live_streams("mic"), 0);
  EXPECT_FALSE(read_shared([](RecorderShared& s) { return s.picked_failed; }));
}

TEST_F(RecorderTest, FailedOpensAnswerTheLastErrorAndReportIt) {
  struct Row {
    const char* name;
    std::function<void(fake::FakeAudioBackend&, Recorder&)> set_up;
    std::string answer;
    std::vector<std::string> reports;
  };
  const Row rows[] = {
      {"no input at all",
       [](auto& b, auto&) { b.set_default_capture(std::nullopt); },
       "no microphone",
       {"the microphone failed to open: no microphone"}},
      {"unsupported format",
       [](auto& b, auto&) {
         // This failure comes from the format itself and needs no cue: it repeats on every try.
         b.add_capture("odd", {2, 48000, SampleFormat::u32});
         b.set_default_capture("odd");
       },
       "unsupported sample format u32",
       {"the microphone failed to open: unsupported sample format u32"}},
      {"configuration unreadable",
       [](auto& b, auto&) {
         // One cue per try: a single failure would be hidden by the retry and the start would
         // succeed.
         b.cue("mic", Call::config, Cue{Cue::Kind::fail, "no config"});
         b.cue("mic", Call::config, Cue{Cue::Kind::fail, "no config"});
       },
       "no config",
       {"the microphone failed to open: no config"}},
      {"stream will not start",
       [](auto& b, auto&) {
         b.cue("mic", Call::play, Cue{Cue::Kind::fail, "cannot start"});
         b.cue("mic", Call::play, Cue{Cue::Kind::fail, "cannot start"});
       },
       "cannot start",
       {"the microphone failed to open: cannot start"}},
      {"chosen and default both fail",
       [](auto& b, auto& rec) {
         b.cue("usb", Call::open, Cue{Cue::Kind::fail, "first"});
         b.cue("usb", Call::open, Cue{Cue::Kind::fail, "second"});
         // One failure is enough here: after two tries on the chosen device the default gets a
         // single one. The answer carries its error, while the reports name both devices.
         b.cue("mic", Call::open, Cue{Cue::Kind::fail, "third"});
         rec.select_microphone("fake:usb");
       },
       "third",
       {"the picked microphone failed to open: second", "the microphone failed to open: third"}},
  };
  for (const Row& row : rows) {
    rebuild();
    // r() is called after the rebuild, so each row gets a recorder tied to the fresh backend.
    row.set_up(*backend, r());
    shell::Answer answer = r().start(0, std::make_shared<RecordingChannel>());
    EXPECT_FALSE(answer.ok()) << row.name;
    EXPECT_EQ(answer.error, row.answer) << row.name;
    EXPECT_EQ(reported(), row.reports) << row.name;
    // A failed start must leave neither a stream nor a channel behind, otherwise the recorder
    // would count as recording.
    EXPECT_FALSE(read_shared([](RecorderShared& s) {
      return s.stream_open || s.channel != nullptr;
    })) << row.name;
  }
  // A failed open leaves the thread ready: once the device behaves, the next start works.
  EXPECT_TRUE(is_null(r().start(0, std::make_shared<RecordingChannel>())));
}

TEST_F(RecorderTest, StreamErrorDuringARecordingReopensKeepingTheWaitingSamples) {
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(is_null(r().start(0, channel)));
  ASSERT_TRUE(deliver("mic", 0.02));
  // Two buffers make 144 + 160 = 304 samples, too few for a frame, so they are still waiting when
  // the stream fails.
  ASSERT_EQ(out_size(), 304u);

  // The overrun is sent first to show that it neither logs nor reopens; only the failure after it
  // does.
  ASSERT_TRUE(backend->fail_stream("mic", AudioError{AudioError::Kind::xrun, "overrun"}));
  ASSERT_TRUE(backend->fail_stream("mic", AudioError{AudioError::Kind::failure, "unplugged"}));
  ASSERT_TRUE(backend->wait_log("play mic", 2));
  EXPECT_EQ(logged_errors(), (std::vector<std::string>{"the microphone stream failed: unplugged"}));
  EXPECT_EQ(out_size(), 304u);
  ASSERT_TRUE(deliver("mic", 0.1));
  std::uint64_t sent = samples_of(r().stop());
  EXPECT_EQ(sent, channel->total_samples());
  // The new stream starts with a fresh resampler and pays the look-ahead again, so its ten buffers
  // give 144 + 9 · 160 on top of the 304 kept.
  EXPECT_EQ(sent, 304u + 144u + 9 * 160u);
}

TEST_F(RecorderTest, OverrunChangesNothing) {
  ASSERT_TRUE(is_null(r().start(0, std::make_shared<RecordingChannel>())));
  ASSERT_TRUE(backend->fail_stream("mic", AudioError{AudioError::Kind::xrun, "overrun"}));
  r().stop();
  // Waiting for the close makes sure the recorder has worked through what came before it; a reopen
  // caused by the overrun would be in the log by now.
  ASSERT_TRUE(backend->wait_log("close mic"));
  EXPECT_EQ(count("open mic"), 1);
  EXPECT_TRUE(logged_errors().empty());
}

TEST_F(RecorderTest, IdleFailedStreamIsReplacedAtTheNextStart) {
  r().keep_ready(true);
  ASSERT_TRUE(backend->wait_log("play mic"));
  ASSERT_TRUE(backend->fail_stream("mic", AudioError{AudioError::Kind::failure, "gone"}));
  // The logged error is the only sign that the failure has been handled, so the count of opens is
  // checked after it.
  ASSERT_TRUE(eventually([&] { return logged_errors().size() == 1; }));
  EXPECT_EQ(count("open mic"), 1) << "while idle a failed stream stays until needed";
  ASSERT_TRUE(is_null(r().start(0, std::make_shared<RecordingChannel>())));
  EXPECT_EQ(count("open mic"), 2);
  // The start closes the failed stream as well as opening a new one; two live streams would mean
  // the old one leaked.
  EXPECT_EQ(backend->live_streams("mic"), 1);
}

TEST_F(RecorderTest, HungThreadIsReplacedAndTheStaleOneTouchesNothing) {
  // The cue holds the recorder's thread inside the open call. The start gives up waiting, answers
  // with an error and leaves that thread behind.
  backend->cue("mic", Call::open, Cue{Cue::Kind::block, {}});
  shell::Answer hung = r().start(0, std::make_shared<RecordingChannel>());
  ASSERT_TRUE(backend->wait_blocked());
  EXPECT_EQ(hung.error, "the microphone hung");
  EXPECT_EQ(reported(), (std::vector<std::string>{"the microphone hung"}));
  // The generation has moved on from 0, which tells the abandoned thread that it is no longer the
  // current one.
  EXPECT_EQ(read_shared([](RecorderShared& s) { return s.generation; }), 1u);

  // The next start is served by the new thread.
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(is_null(r().start(0, channel)));
  // 144 + 4 · 160 = 784 samples stay below a frame, so all of them are still in `out` and the
  // snapshot can catch any change to them.
  ASSERT_TRUE(deliver("mic", 0.05));
  auto snapshot = read_shared([](RecorderShared& s) {
    return std::make_tuple(s.resampler.pending, s.resampler.position, s.resampler.step, s.out);
  });

  // The stale thread comes back: it drops what it built and ends without a trace.
  backend->release();
  // The stale stream is closed without ever being played: the single "play mic" belongs to the new
  // thread.
  ASSERT_TRUE(backend->wait_log("close mic"));
  EXPECT_EQ(count("play mic"), 1);
  EXPECT_EQ(backend->live_streams("mic"), 1);
  // Had the stale thread set up the resampler again, `pending` and `position` would be back at
  // their starting values and the running recording would be damaged.
  EXPECT_EQ(snapshot, read_shared([](RecorderShared& s) {
              return std::make_tuple(s.resampler.pending, s.resampler.position, s.resampler.step,
                                     s.out);
            }));
  EXPECT_EQ(reported(), (std::vector<std::string>{"the microphone hung"}));
  ASSERT_TRUE(deliver("mic", 0.1));
  std::uint64_t sent = samples_of(r().stop());
  EXPECT_EQ(sent, channel->total_samples());
}

// Every ordering of a start and a stop ends with the microphone closed (keep-ready off) and no
// sample after the stop answered; a stop never overtakes the start it follows.
TEST_F(RecorderTest, EveryStartStopOrderingClosesTheMicrophone) {
  // `channels` holds the recordings to watch for late samples. The first entry of `stops` must
  // belong to the first channel, because their counts are compared when there is just one channel.
  struct Outcome {
    std::vector<std::shared_ptr<RecordingChannel>> channels;
    std::vector<shell::Answer> stops;
  };
  // Runs a start on a thread of its own; the test decides when the stop comes.
  auto start_async = [this](const std::shared_ptr<RecordingChannel>& channel) {
    // The channel is captured by value so that it lives as long as the thread. The returned future
    // must be kept: destroying one from std::async waits for the call to finish.
    return std::async(std::launch::async, [this, channel] { return r().start(0, channel); });
  };
  auto stop_async = [this] {
    return std::async(std::launch::async, [this] { return r().stop(); });
  };
  struct Row {
    const char* name;
    std::function<Outcome()> run;
  };
  const std::vector<Row> rows = {
      {"the stop after the start answered",
       [&] {
         auto channel = std::make_shared<RecordingChannel>();
         EXPECT_TRUE(is_null(r().start(0, channel)));
         EXPECT_TRUE(deliver("mic", 0.1));
         return Outcome{{channel}, {r().stop()}};
       }},
      {"the stop while the start opens the stream",
       [&] {
         backend->cue("mic", Call::open, Cue{Cue::Kind::block, {}});
         auto channel = std::make_shared<RecordingChannel>();
         auto started = start_async(channel);
         EXPECT_TRUE(backend->wait_blocked());
         auto stopped = stop_async();
         // The start is still blocked in the open, so a stop that answered now would have
         // overtaken it and the microphone would open afterwards.
         EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout)
             << "the stop waits for the start";
         backend->release();
         EXPECT_TRUE(is_null(started.get()));
         return Outcome{{channel}, {stopped.get()}};
       }},
      {"the stop while the start plays the stream",
       [&] {
         backend->cue("mic", Call::play, Cue{Cue::Kind::block, {}});
         auto channel = std::make_shared<RecordingChannel>();
         auto started = start_async(channel);
         EXPECT_TRUE(backend->wait_blocked());
         auto stopped = stop_async();
         // Gives the stop time to be issued while the start is still blocked in play; either order
         // must end with a closed microphone.
         std::this_thread::sleep_for(20ms);
         backend->release();
         EXPECT_TRUE(is_null(started.get()));
         return Outcome{{channel}, {stopped.get()}};
       }},
      {"the stop while the start hangs",
       [&] {
         backend->cue("mic", Call::open, Cue{Cue::Kind::block, {}});
         auto channel = std::make_shared<RecordingChannel>();
         auto started = start_async(channel);
         EXPECT_TRUE(backend->wait_blocked());
         auto stopped = stop_async();
         // Both answers are collected before the release, so neither depends on the blocked thread
         // coming back.
         EXPECT_EQ(started.get().error, "the microphone hung");
         shell::Answer stop = stopped.get();
         backend->release();  // the stale thread's stream must not stay
         return Outcome{{channel}, {stop}};
       }},
      {"a failed start, then the stop",
       [&] {
         backend->cue("mic", Call::open, Cue{Cue::Kind::fail, "busy"});
         backend->cue("mic", Call::open, Cue{Cue::Kind::fail, "busy"});
         auto channel = std::make_shared<RecordingChannel>();
         EXPECT_EQ(r().start(0, channel).error, "busy");
         // A stop after a failed start is no error: it answers zero, matching the empty channel.
         return Outcome{{channel}, {r().stop()}};
       }},
      {"two starts, then the stop",
       [&] {
         auto first = std::make_shared<RecordingChannel>();
         auto second = std::make_shared<RecordingChannel>();
         EXPECT_TRUE(is_null(r().start(0, first)));
         EXPECT_TRUE(is_null(r().start(0, second)));
         EXPECT_TRUE(deliver("mic", 0.1));
         // Only the second channel is returned, since it replaced the first and the stop's count
         // refers to it alone.
         return Outcome{{second}, {r().stop()}};
       }},
      {"keep-ready turned off during the recording",
       [&] {
         r().keep_ready(true);
         auto channel = std::make_shared<RecordingChannel>();
         EXPECT_TRUE(is_null(r().start(0, channel)));
         r().keep_ready(false);
         EXPECT_TRUE(deliver("mic", 0.1));
         // Turning keep-ready off may not close a stream in use; that has to wait for the stop.
         EXPECT_EQ(backend->live_streams("mic"), 1) << "the recording goes on";
         return Outcome{{channel}, {r().stop()}};
       }},
      {"keep-ready turned off after the recording",
       [&] {
         r().keep_ready(true);
         auto channel = std::make_shared<RecordingChannel>();
         EXPECT_TRUE(is_null(r().start(0, channel)));
         EXPECT_TRUE(deliver("mic", 0.1));
         shell::Answer stop = r().stop();
         // The answer to this start shows that the stop before it has been handled, so the live
         // stream below really was kept and not just not yet closed.
         EXPECT_TRUE(is_null(r().start(0, std::make_shared<RecordingChannel>())));
         EXPECT_EQ(backend->live_streams("mic"), 1) << "kept between recordings";
         shell::Answer second = r().stop();
         r().keep_ready(false);
         return Outcome{{channel}, {stop, second}};
       }},
      {"a flood of pairs sent together",
       [&] {
         Outcome outcome;
         // Storing the futures lets the calls overlap; dropping one would wait for it and turn the
         // flood into a plain sequence.
         std::vector<std::future<shell::Answer>> starts, stops;
         for (int i = 0; i < 20; ++i) {
           outcome.channels.push_back(std::make_shared<RecordingChannel>());
           starts.push_back(start_async(outcome.channels.back()));
           stops.push_back(stop_async());
         }
         for (auto& s : starts) EXPECT_TRUE(is_null(s.get()));
         // A stop may run before any start, or after another stop, and must still answer without
         // an error.
         for (auto& s : stops) outcome.stops.push_back(s.get());
         // A start that ran last has a stop still to come, as the page would send it.
         outcome.stops.push_back(r().stop());
         return outcome;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    rebuild();
    r();  // built here, not by the first of several threads at once
    Outcome outcome = row.run();
    for (const shell::Answer& stop : outcome.stops) EXPECT_TRUE(stop.ok());
    EXPECT_TRUE(eventually([&] { return backend->live_streams("mic") == 0; }, 1s))
        << "the microphone stays open";
    EXPECT_TRUE(
        eventually([&] { return !read_shared([](RecorderShared& s) { return s.stream_open; }); }));
    EXPECT_FALSE(read_shared([](RecorderShared& s) { return s.channel != nullptr; }));
    // Totals are taken only once the microphone is closed, so any later growth is a sample sent
    // after the stop.
    std::vector<std::size_t> before;
    for (const auto& c : outcome.channels) before.push_back(c->total_samples());
    // This has to fail at its first buffer, since no stream is left to take it.
    EXPECT_FALSE(deliver("mic", 0.1)) << "a stream still takes audio";
    for (std::size_t i = 0; i < outcome.channels.size(); ++i)
      EXPECT_EQ(outcome.channels[i]->total_samples(), before[i]) << "samples after the stop";
    // With several channels a stop cannot be matched to its recording, so the count is compared
    // only when there is one.
    if (outcome.channels.size() == 1) {
      EXPECT_EQ(samples_of(outcome.stops.front()), before.front()) << "the stop's count";
    }
  }
}

// A stop ends as soon as the audio of its instant has been captured, not when its wait runs out:
// here that wait is far longer than the test may take.
TEST_F(RecorderTest, StopAnswersOnceItsInstantIsCaptured) {
  // Set before the first r() call, which copies the timings into the recorder.
  timings.stop_wait = 20s;
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(is_null(r().start(0, channel)));
  ASSERT_TRUE(deliver("mic", 0.1));
  auto stopped = std::async(std::launch::async, [this] { return r().stop(); });
  EXPECT_TRUE(eventually([&] {
    // Captured after the stop was asked for: the first such buffer covers its instant.
    deliver("mic", 0.01);
    return stopped.wait_for(0ms) == std::future_status::ready;
  }));
  EXPECT_EQ(samples_of(stopped.get()), channel->total_samples());
}

TEST_F(RecorderTest, StopWithoutARecordingAnswersZero) {
  EXPECT_EQ(samples_of(r().stop()), 0u);
  // The empty log shows that the stop did not open a device just to close it again.
  EXPECT_TRUE(backend->log().empty());
}

TEST_F(RecorderTest, SecondStartMovesToTheNewChannelWithoutALastFrameOnTheOld) {
  r().keep_ready(true);
  ASSERT_TRUE(backend->wait_log("play mic"));
  auto first = std::make_shared<RecordingChannel>();
  auto second = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(is_null(r().start(0, first)));
  // Seven buffers give 144 + 6 · 160 = 1,104 samples, which is 944 sent and 160 left.
  ASSERT_TRUE(deliver("mic", 0.07));  // one frame of 944, then 160 waiting
  ASSERT_EQ(first->frames().size(), 1u);
  ASSERT_TRUE(is_null(r().start(0, second)));
  ASSERT_TRUE(deliver("mic", 0.1));
  r().stop();
  EXPECT_EQ(first->frames().size(), 1u);
  auto frames = second->frames();
  ASSERT_FALSE(frames.empty());
  // The 160 samples waiting at the second start are not lost: they open the new recording as its
  // pre-roll, while the old channel gets nothing more.
  EXPECT_TRUE(std::isnan(frames[0].level));
  EXPECT_EQ(frames[0].samples.size(), 160u);
}

TEST_F(RecorderTest, MuteSetsTheSamplesToSilenceAndStartClearsIt) {
  struct Row {
    double seconds;
    std::uint64_t samples;
  };
  // Seconds are multiplied by 16,000 and saturated: negative and NaN lengths mean no mute and a
  // huge one the largest count. A new call replaces the previous value instead of adding to it.
  for (Row row : {Row{0.25, 4000}, Row{1, 16000}, Row{-1, 0}, Row{std::nan(""), 0},
                  Row{1e30, std::numeric_limits<std::uint64_t>::max()}}) {
    r().mute(row.seconds);
    EXPECT_EQ(read_shared([](RecorderShared& s) { return s.mute_samples; }), row.samples)
        << row.seconds;
  }
  r().mute(0.25);
  // A mute left over from before must not silence the beginning of a new recording.
  ASSERT_TRUE(is_null(r().start(0, std::make_shared<RecordingChannel>())));
  EXPECT_EQ(read_shared([](RecorderShared& s) { return s.mute_samples; }), 0u);
}

TEST(MicrophoneList, ListsReadableDevicesInOrder) {
  auto backend = std::make_shared<fake::FakeAudioBackend>();
  EXPECT_EQ(list_microphones(*backend).dump(), "[]");
  backend->add_capture("mic", {1, 48000, SampleFormat::f32}, "Built-in");
  backend->add_capture("nameless", {1, 48000, SampleFormat::f32});
  // A device whose name cannot be read is left out of the list, without hiding the ones after it.
  backend->hide_name("nameless");
  backend->add_capture("usb", {2, 44100, SampleFormat::i16}, "USB headset");
  // Output devices must not show up among the microphones.
  backend->add_render("speakers", {2, 48000, SampleFormat::f32});
  EXPECT_EQ(list_microphones(*backend).dump(),
            R"([{"id":"fake:mic","name":"Built-in"},{"id":"fake:usb","name":"USB headset"}])");
  // A failed listing gives an empty array rather than an error, the same result as having no
  // devices.
  backend->fail_listing(true);
  EXPECT_EQ(list_microphones(*backend).dump(), "[]");
}

}  // namespace
}  // namespace recorder
