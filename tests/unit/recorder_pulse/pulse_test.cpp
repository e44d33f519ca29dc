// The recorder and the sound engine against a real PulseAudio daemon (started by
// run_with_pulse.sh).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/pulse/pulse_audio.hpp"
#include "recorder/recorder.hpp"
#include "recorder/test_support.hpp"
#include "sound/engine.hpp"
#include "sound/synth.hpp"

// Plays generated tones into PulseAudio sinks with paplay and checks what the recorder sends to a
// RecordingChannel, then captures an output monitor to check the sound engine. PulseRig holds the
// backend, a recorder built on first use and the errors it logs. A recording test starts the
// recorder, plays a tone to its end, waits briefly, stops, and hands the joined samples to
// expect_tone. The tests share one daemon, so whatever a test does to it, such as pausing it, has
// to be undone before the test returns.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using recorder_test::eventually;
using recorder_test::RecordingChannel;
using recorder_test::tone_amplitude;

// status stays -1 when the pipe or the spawn fails, or when a signal ended the program, so
// comparing it with 0 covers those cases too.
struct Finished {
  int status = -1;
  std::string out;
};

// Runs a program (found on PATH) with an argument vector and collects its standard output.
Finished run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must stay unchanged until the spawn returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only descriptor 1 is redirected; the child's error output still goes where the test's own
  // does.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end before reading, or read() would never report end of file
  // and the loop below would hang.
  close(pipe_fds[1]);
  Finished result;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    // Output is drained before waitpid, since a child that fills the pipe blocks until somebody
    // reads.
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
      result.out.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(pipe_fds[0]);
  return result;
}

// A 16-bit PCM WAV file of a sine in every channel.
std::filesystem::path write_tone(double frequency, double amplitude, int rate, int channels,
                                 double seconds) {
  // The process id and this counter together keep the names of simultaneous runs and of repeated
  // calls apart.
  static int counter = 0;
  auto path = std::filesystem::temp_directory_path() / ("quillo-tone-" + std::to_string(getpid()) +
                                                        "-" + std::to_string(counter++) + ".wav");
  auto frames = static_cast<std::uint32_t>(rate * seconds);
  // Two bytes per sample: one second of mono at 48000 Hz is 48000 frames and 96000 data bytes.
  std::uint32_t data_bytes = frames * static_cast<std::uint32_t>(channels) * 2;
  std::ofstream file(path, std::ios::binary);
  // Both writers emit the host's byte order, which has to be little-endian for a RIFF file.
  auto u32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
  file.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte chunk header: 44 header bytes - 8 = 36, plus the data.
  u32(36 + data_bytes);
  file.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * channels * 2));
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  file.write("data", 4);
  u32(data_bytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    // An amplitude of 0.5 peaks at about 16384, half of full scale; the same value goes to each
    // channel.
    auto v = static_cast<std::int16_t>(
        std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * frequency * i / rate)));
    for (int c = 0; c < channels; ++c) u16(static_cast<std::uint16_t>(v));
  }
  return path;
}

// Blocks until paplay exits, and consumes the file: it is deleted whether or not the playback
// worked, so each call needs a fresh one from write_tone.
bool play_into(const std::string& sink, const std::filesystem::path& wav) {
  Finished played = run({"paplay", "--latency-msec=100", "--device=" + sink, wav.string()});
  std::filesystem::remove(wav);
  return played.status == 0;
}

// Frames are appended in the order they were sent, so tone pieces can span frame boundaries.
std::vector<float> joined(RecordingChannel& channel) {
  std::vector<float> all;
  for (const auto& frame : channel.frames())
    all.insert(all.end(), frame.samples.begin(), frame.samples.end());
  return all;
}

// Checks a 1 kHz tone of amplitude 0.5 at 16 kHz in the recording, in 50 ms pieces. The player
// feeding the virtual microphone may run dry for a moment on a loaded machine, which leaves
// silence in what the microphone itself hears: a piece holding such a gap says nothing about the
// capture and is skipped, but every other piece must be the clean tone.
void expect_tone(const std::vector<float>& samples, const char* what) {
  // The onset is the first sample above half the expected peak of 0.5, which passes over leading
  // silence and faint noise.
  auto onset =
      std::find_if(samples.begin(), samples.end(), [](float x) { return std::abs(x) > 0.25f; });
  ASSERT_NE(onset, samples.end()) << what << ": no tone recorded";
  // Skips another 1600 samples, 100 ms at 16 kHz, so the start of the tone is not measured. The
  // 8000 samples after that make ten pieces of 800.
  auto from = static_cast<std::size_t>(onset - samples.begin()) + 1600;
  ASSERT_LE(from + 8000, samples.size()) << what << ": the tone was cut short";
  int whole = 0;
  int clean = 0;
  std::string pieces;
  for (std::size_t at = from; at < from + 8000; at += 800) {
    // 800 samples hold exactly 50 periods of 1 kHz and 75 of 1.5 kHz, so a clean tone measures 0.5
    // at the first and practically 0 at the second, whatever its phase.
    std::vector<float> piece(samples.begin() + static_cast<long>(at),
                             samples.begin() + static_cast<long>(at + 800));
    // The tone is near 0 for one sample at a time; half a millisecond of near-silence is a gap.
    int quiet = 0;
    // Stays set once a quiet run reaches 8 samples, even if the tone returns later in the piece.
    bool gap = false;
    for (float x : piece) {
      quiet = std::abs(x) < 0.02f ? quiet + 1 : 0;
      gap = gap || quiet >= 8;
    }
    double amplitude = tone_amplitude(piece, 1000, 16000);
    double other = tone_amplitude(piece, 1500, 16000);
    pieces += " " + std::to_string(amplitude) + (gap ? " (gap)" : "");
    if (gap) continue;
    ++whole;
    // Adds 1 only if the level is within 0.01 of 0.5 and little energy sits at 1.5 kHz, where
    // distortion or a damaged waveform would show up.
    clean += std::abs(amplitude - 0.5) < 0.01 && other < 0.005;
  }
  // At least half of the ten pieces must be free of gaps; otherwise a recording made mostly of
  // gaps could pass with few or no measurements.
  EXPECT_GE(whole, 5) << what << ": the player fed too little of the tone:" << pieces;
  EXPECT_EQ(clean, whole) << what << ": amplitude at 1 kHz per 50 ms:" << pieces;
}

class PulseRig : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, leaving backend null, and the test body does not run.
    if (!std::getenv("QUILLO_PULSE_PID")) GTEST_SKIP() << "run through run_with_pulse.sh";
    backend = audio::make_pulse_audio_backend();
  }

  // Builds the recorder on the first call and returns the same one afterwards. The callbacks take
  // the mutex because the recorder may report from a thread other than the test's.
  recorder::Recorder& r() {
    if (!rec) {
      recorder::RecorderEnv env;
      env.backend = backend;
      env.report_problem = [this](const std::string& text) {
        std::lock_guard lock(mutex);
        reports.push_back(text);
      };
      env.log_error = [this](const std::string& text) {
        std::lock_guard lock(mutex);
        errors.push_back(text);
      };
      rec = std::make_unique<recorder::Recorder>(env);
    }
    return *rec;
  }

  // Compares only the start of each entry, so a test can match a fixed message whose ending
  // varies. An empty prefix matches any logged error.
  bool has_error(const std::string& prefix) {
    std::lock_guard lock(mutex);
    return std::any_of(errors.begin(), errors.end(),
                       [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  }

  // Runs read while holding the recorder's own mutex and returns its result by value, so nothing
  // refers to the shared state after the unlock. read must not call anything that locks that mutex
  // again.
  template <class F>
  auto read_shared(F read) {
    auto shared = r().shared();
    std::lock_guard lock(shared->mutex);
    return read(*shared);
  }

  std::shared_ptr<audio::AudioBackend> backend;
  std::unique_ptr<recorder::Recorder> rec;
  std::mutex mutex;
  std::vector<std::string> reports, errors;
};

TEST_F(PulseRig, ListsTheMicrophonesButNotTheMonitors) {
  auto list = recorder::list_microphones(*backend);
  std::vector<std::string> ids;
  for (const auto& entry : list) ids.push_back(entry["id"].get<std::string>());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "pulse:vmic"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "pulse:usbmic"), ids.end());
  for (const auto& id : ids) EXPECT_EQ(id.find(".monitor"), std::string::npos) << id;
  ASSERT_TRUE(backend->capture_device_by_id("pulse:vmic"));
  EXPECT_FALSE(backend->capture_device_by_id("pulse:nothing"));
  // The id is only valid with its "pulse:" prefix; the bare source name finds nothing.
  EXPECT_FALSE(backend->capture_device_by_id("vmic"));
}

TEST_F(PulseRig, RecordsTheDefaultMicrophoneAsSixteenKilohertzFrames) {
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(r().start(0, channel).ok());
  // The step is input samples per output sample: 48000 / 16000 = 3.
  EXPECT_DOUBLE_EQ(read_shared([](auto& s) { return s.resampler.step; }), 3.0);
  ASSERT_TRUE(play_into("micsink", write_tone(1000, 0.5, 48000, 1, 1.0)));
  // Gives the end of the tone time to pass through the source and the recorder before stop() ends
  // the recording.
  std::this_thread::sleep_for(200ms);
  auto sent = r().stop().json.get<std::uint64_t>();

  EXPECT_EQ(sent, channel->total_samples());
  // One second of tone alone makes 16000 samples at 16 kHz.
  EXPECT_GE(sent, 16000u);
  EXPECT_FALSE(has_error("")) << "a slow first buffer is no stall";
  auto frames = channel->frames();
  // The last frame is exempt because stop() may send a shorter remainder. Writing i + 1 < size
  // also keeps an empty list from wrapping around.
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_GE(frames[i].samples.size(), 800u);
  // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2) = 0.354, and 20 * log10(0.354) is about
  // -9.03 dB.
  bool loud = std::any_of(frames.begin(), frames.end(),
                          [](auto& f) { return std::abs(f.level + 9.03f) < 0.3f; });
  EXPECT_TRUE(loud) << "frames of the tone carry about -9 dB";
  expect_tone(joined(*channel), "default microphone");
}

TEST_F(PulseRig, RecordsAChosenTwentyFourBitStereoMicrophone) {
  r().select_microphone("pulse:usbmic");
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(r().start(0, channel).ok());
  // 44100 / 16000 = 2.75625, a fractional step, unlike the whole 3 of the default microphone.
  EXPECT_DOUBLE_EQ(read_shared([](auto& s) { return s.resampler.step; }), 44100.0 / 16000);
  ASSERT_TRUE(play_into("usbsink", write_tone(1000, 0.5, 44100, 2, 1.0)));
  std::this_thread::sleep_for(200ms);
  auto sent = r().stop().json.get<std::uint64_t>();
  EXPECT_EQ(sent, channel->total_samples());
  EXPECT_FALSE(has_error("")) << "no stream failure, so no reopening";
  expect_tone(joined(*channel), "24-bit stereo microphone");
}

TEST_F(PulseRig, RemovedMicrophoneFailsTheStreamAndTheRecordingGoesOnFromTheDefault) {
  Finished loaded = run({"pactl", "load-module", "module-remap-source", "source_name=spare",
                         "master=usbsink.monitor"});
  ASSERT_EQ(loaded.status, 0);
  // pactl prints the new module's index followed by a line break; the bare index is what
  // unload-module needs below.
  std::string module = loaded.out.substr(0, loaded.out.find_first_of("\r\n"));
  r().select_microphone("pulse:spare");
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(r().start(0, channel).ok());
  // The chosen source was found at the start, so the later change of this flag comes from the
  // removal.
  EXPECT_FALSE(read_shared([](auto& s) { return s.picked_missing; }));

  ASSERT_EQ(run({"pactl", "unload-module", module}).status, 0);
  ASSERT_TRUE(eventually([&] { return has_error("the microphone stream failed: "); }))
      << "a removed source fails the stream instead of moving it";
  // Waits for the replacement stream to be open before playing, or the start of the tone could be
  // lost while it reopens.
  ASSERT_TRUE(eventually([&] {
    return read_shared(
        [](auto& s) { return s.picked_missing && s.stream_open && !s.stream_failed; });
  }));
  // The removed source listened to usbsink, so a tone played into micsink can only be heard if the
  // recorder moved to the default microphone.
  ASSERT_TRUE(play_into("micsink", write_tone(1000, 0.5, 48000, 1, 1.0)));
  std::this_thread::sleep_for(200ms);
  auto sent = r().stop().json.get<std::uint64_t>();
  EXPECT_EQ(sent, channel->total_samples());
  expect_tone(joined(*channel), "after the fallback");
}

TEST_F(PulseRig, PausedServerIsNoticedAndTheNextStartWorks) {
  pid_t server = static_cast<pid_t>(std::atoi(std::getenv("QUILLO_PULSE_PID")));
  r().keep_ready(true);
  // The stream has to be delivering before the server is frozen, so that the failure below is a
  // stall and not a slow opening.
  ASSERT_TRUE(eventually([&] { return read_shared([](auto& s) { return !s.out.empty(); }); }))
      << "the kept-ready microphone delivers";
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  // The outcome is stored, not asserted: a failed ASSERT here would return with the server still
  // stopped and take the following tests down with it.
  bool noticed = eventually([&] { return has_error("the microphone stream failed: "); }, 5s);
  shell::Answer hung = r().start(0, std::make_shared<RecordingChannel>());
  // Has to come before the checks, for the same reason.
  kill(server, SIGCONT);
  EXPECT_TRUE(noticed) << "a stream that stops delivering counts as failed";
  EXPECT_EQ(hung.error, "the microphone hung");

  auto channel = std::make_shared<RecordingChannel>();
  // The same recorder is used again, which shows that the failed start left nothing behind that
  // blocks a new one.
  ASSERT_TRUE(r().start(0, channel).ok());
  ASSERT_TRUE(play_into("micsink", write_tone(1000, 0.5, 48000, 1, 1.0)));
  std::this_thread::sleep_for(200ms);
  auto sent = r().stop().json.get<std::uint64_t>();
  EXPECT_EQ(sent, channel->total_samples());
  expect_tone(joined(*channel), "after the hang");
}

// Captures the default output's monitor while a sound plays and measures what arrived.
TEST_F(PulseRig, SoundsPlayOnTheDefaultOutput) {
  struct Case {
    sound::Sound sound;
    sound::Style style;
    double frequency;        // where its energy is
    double longest_audible;  // seconds
  };
  // Both rows request the same sound; only the style differs, and with it the expected frequency
  // and length.
  for (Case c : {Case{sound::Sound::begin, sound::Style::tap, 1318.5, 0.2},
                 Case{sound::Sound::begin, sound::Style::punt, 200, 0.14}}) {
    // Monitors are left out of the microphone list but can still be opened by id, which is how the
    // output is heard here.
    auto monitor = backend->capture_device_by_id("pulse:speakers.monitor");
    ASSERT_TRUE(monitor);
    auto config = backend->default_capture_config(*monitor);
    ASSERT_TRUE(config.ok());
    // The callback reads the buffer as 16-bit words, so any other format must end the test here.
    ASSERT_EQ(config.value().format, audio::SampleFormat::i16);
    // Declared before the stream because its callback refers to them: when a failed ASSERT returns
    // early, the stream is destroyed first.
    std::mutex captured_mutex;
    std::vector<float> left;
    std::size_t channels = config.value().channels;
    auto stream = backend->open_capture_stream(
        *monitor, config.value(),
        [&](const audio::CaptureBuffer& buffer) {
          std::lock_guard lock(captured_mutex);
          const auto* words = static_cast<const std::int16_t*>(buffer.data);
          // buffer.samples counts the samples of all channels together, so stepping by channels
          // picks the first one of each frame.
          for (std::size_t i = 0; i < buffer.samples; i += channels)
            left.push_back(words[i] / 32768.0f);
        },
        [](const audio::AudioError&) {});
    ASSERT_TRUE(stream.ok());
    ASSERT_TRUE(stream.value()->play());
    // An idle null sink renders in long blocks; wait until the monitor delivers at our pace.
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(captured_mutex);
      return left.size() > 4800;
    }));
    {
      std::lock_guard lock(captured_mutex);
      // Drops what arrived while waiting, so that the search below covers only the time of the
      // sound.
      left.clear();
    }

    {
      sound::SoundEngine engine(backend);
      auto tones = sound::tones_of(c.sound);
      engine.request(
          sound::SoundRequest{std::vector<sound::Tone>(tones.begin(), tones.end()), c.style});
      // The engine must live through the sound, so the wait lies inside its scope and is well
      // above the longest audible length.
      std::this_thread::sleep_for(700ms);
    }
    // Closes the capture before the samples are evaluated.
    stream.value().reset();

    std::lock_guard lock(captured_mutex);
    auto first =
        std::find_if(left.begin(), left.end(), [](float x) { return std::abs(x) > 0.0005f; });
    ASSERT_NE(first, left.end()) << "nothing reached the output";
    auto last =
        std::find_if(left.rbegin(), left.rend(), [](float x) { return std::abs(x) > 0.0005f; });
    // The reverse distance is the last audible index plus one. With the first at 100 and the last
    // at 9699, that is 9700 - 100 = 9600 samples, or 0.2 s at 48000 Hz.
    double audible = static_cast<double>(left.rend() - last - (first - left.begin())) /
                     config.value().sample_rate;
    EXPECT_LE(audible, c.longest_audible);
    EXPECT_GE(audible, 0.04);
    // base() of the reverse iterator points just past the last audible sample, so the range
    // includes it.
    std::vector<float> sound(first, last.base());
    // The sound is short and need not hold whole periods, so the test compares two frequencies
    // instead of expecting an exact amplitude.
    EXPECT_GT(tone_amplitude(sound, c.frequency, config.value().sample_rate),
              5 * tone_amplitude(sound, c.frequency * 1.5, config.value().sample_rate));
  }
}

}  // namespace
