/*
 * Runs microphone capture on a detached thread that takes commands from a channel, while callers
 * share samples and flags with it through a mutex-guarded record. A start sends a command, waits
 * for the stream to be open, then installs the channel that marks a recording as on; a stop waits
 * for the last samples, clears that channel and then tells the thread. If the thread does not
 * answer a start in time, it is abandoned: a generation number is raised and a new thread takes
 * over. The old one compares generations whenever a slow audio call returns, so it stops touching
 * state that is no longer its own.
 */
#include "recorder/recorder.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/thread_channel.hpp"
#include "recorder/pipeline.hpp"

namespace recorder {
namespace {

using audio::AudioStreamPtr;
using common::ChannelReceiver;
using common::ChannelSender;

// The recorder thread's answer to Start.
using StartOutcome = common::Outcome;

// Carries its own reply channel, so each start gets the answer to its own command even if an
// earlier one is answered late.
struct StartCommand {
  ChannelSender<StartOutcome> reply;
};
struct StopCommand {};
struct KeepReadyCommand {
  bool ready;
};
struct SetMicrophoneCommand {
  std::string id;
};
struct StreamFailedCommand {};

using RecorderCommand = std::variant<StartCommand, StopCommand, KeepReadyCommand,
                                     SetMicrophoneCommand, StreamFailedCommand>;

// Shared by successive recorder threads and probe threads, each holding a reference, so it
// outlives the Recorder while a hung audio call is still inside it.
struct Context {
  RecorderEnv env;
  std::shared_ptr<RecorderShared> shared;
  std::atomic<bool> probe_running{false};
};

// A stream, or the text of why there is none.
using OpenOutcome = common::Result<AudioStreamPtr>;

std::optional<audio::AudioDevice> find_input_device(audio::AudioBackend& backend,
                                                    const std::string& id) {
  // An empty id means no microphone was picked; the caller then turns to the default device.
  if (id.empty()) return std::nullopt;
  return backend.capture_device_by_id(id);
}

// The probe thread's finding: none when the device or its configuration is missing.
std::optional<bool> probe_microphone_thread(Context& ctx, const std::string& id) {
  audio::AudioBackend& backend = *ctx.env.backend;
  auto device = find_input_device(backend, id);
  if (!device) return std::nullopt;
  auto config = backend.default_capture_config(*device);
  if (!config) return std::nullopt;
  if (!is_supported_format(config->format)) return false;
  // Built but never started, so it delivers nothing; its errors mean nothing either.
  auto stream = backend.open_capture_stream(
      *device, *config, [](const audio::CaptureBuffer&) {}, [](const audio::AudioError&) {});
  return stream.ok();
}

// True only when a test stream of the microphone could be built within the probe wait. At most one
// probe runs at a time: a hung audio system would otherwise collect one stuck thread per probe.
bool probe_microphone(const std::shared_ptr<Context>& ctx, const std::string& id) {
  // The exchange tests and sets the flag in one step, so two recorder threads cannot both begin a
  // probe. A refused probe counts as not working.
  if (ctx->probe_running.exchange(true)) return false;
  auto [sender, receiver] = common::make_channel<bool>();
  std::thread([ctx, id, sender = std::move(sender)] {
    std::optional<bool> works = probe_microphone_thread(*ctx, id);
    // Cleared before the answer is sent, so whoever receives it can probe again at once. A hung
    // probe leaves it set, and later probes return false without waiting.
    ctx->probe_running = false;
    if (works) sender.send(*works);  // a late answer goes nowhere
  }).detach();
  std::optional<bool> works;
  auto status =
      receiver.recv_until(std::chrono::steady_clock::now() + ctx->env.timings.probe_wait, works);
  return status == common::RecvStatus::value && *works;
}

ChannelSender<RecorderCommand> spawn_recorder_thread(const std::shared_ptr<Context>& ctx);

// The state and command handling of one recorder thread.
class RecorderThread {
 public:
  // Settings come from the shared record rather than from commands, so a replacement thread begins
  // with the latest microphone and keep-ready choice. The generation read here is the one this
  // thread serves.
  RecorderThread(std::shared_ptr<Context> ctx, ChannelSender<RecorderCommand> commands_out)
      : ctx_(std::move(ctx)), shared_(*ctx_->shared), commands_out_(std::move(commands_out)) {
    std::lock_guard lock(shared_.mutex);
    microphone_id_ = shared_.microphone_id;
    keep_ready_ = shared_.keep_ready;
    own_generation_ = shared_.generation;
  }

  void run(ChannelReceiver<RecorderCommand> commands_in) {
    while (auto command = commands_in.recv()) {
      std::visit([this](auto& c) { handle(c); }, *command);
      std::lock_guard lock(shared_.mutex);
      // Checked after each command, because a replacement can happen while a handler is stuck in
      // an audio call. The destructor relies on this too: it raises the generation and then sends
      // one command to wake the loop.
      if (shared_.generation != own_generation_) break;
    }
    // Replaced or orphaned: the stream goes with this thread; stream_open is the new thread's.
    stream_.reset();
  }

 private:
  // An open stream may be running on the default device because the picked one was absent. If a
  // probe shows the picked one is back, the stream is closed so that the call below opens it;
  // otherwise the working stream is kept.
  void handle(StartCommand& command) {
    bool picked_missing = false;
    if (stream_) {
      std::lock_guard lock(shared_.mutex);
      picked_missing = shared_.picked_missing;
    }
    if (picked_missing && probe_microphone(ctx_, microphone_id_)) close_input_stream();
    command.reply.send(ensure_input_stream(false));
  }

  // With keep-ready off, the stream is closed. With it on, the stream stays open for the next
  // start, unless the microphone was changed during the recording or a picked one that had failed
  // now passes a probe; then it is closed and reopened.
  void handle(StopCommand&) {
    bool probe_result = false;
    if (keep_ready_) {
      bool picked_failed = false;
      {
        std::lock_guard lock(shared_.mutex);
        picked_failed = shared_.picked_failed;
      }
      if (picked_failed) probe_result = probe_microphone(ctx_, microphone_id_);
    }
    if (!keep_ready_ || microphone_changed_ || probe_result) close_input_stream();
    // A failed reopen is reported; the next start tries again.
    if (keep_ready_ && (microphone_changed_ || probe_result)) (void)ensure_input_stream(false);
    microphone_changed_ = false;
  }

  void handle(KeepReadyCommand& command) {
    if (command.ready) {
      (void)ensure_input_stream(false);
      keep_ready_ = true;
    } else {
      // During a recording the stream is left alone; the cleared flag makes the stop that follows
      // close it.
      if (!recording()) close_input_stream();
      keep_ready_ = false;
    }
  }

  void handle(SetMicrophoneCommand& command) {
    microphone_id_ = command.id;
    // With no stream open, noting the id is enough: the next open uses it.
    if (!stream_) return;
    if (recording()) {
      // Switching now would interrupt the recording, so the stop handler does it.
      microphone_changed_ = true;
    } else {
      close_input_stream();
      (void)ensure_input_stream(false);
    }
  }

  // Both flags are read again because the message may be stale: the recording may have ended, or
  // the stream may have been reopened already. When idle, the failed flag stays set and the next
  // ensure_input_stream replaces the stream.
  void handle(StreamFailedCommand&) {
    bool reopen = false;
    {
      std::lock_guard lock(shared_.mutex);
      reopen = shared_.channel && shared_.stream_failed;
    }
    if (reopen) (void)ensure_input_stream(true);  // the samples already in `out` survive
  }

  bool recording() {
    std::lock_guard lock(shared_.mutex);
    return shared_.channel != nullptr;
  }

  bool generation_changed() {
    std::lock_guard lock(shared_.mutex);
    return shared_.generation != own_generation_;
  }

  void close_input_stream() {
    stream_.reset();  // outside the mutex: the capture callback takes it
    std::lock_guard lock(shared_.mutex);
    shared_.stream_open = false;
    // A stop waiting for its last samples gives up here, as a closed stream delivers none.
    shared_.stop_wake.notify_all();
  }

  // Keeps a healthy stream, else opens one: twice with the chosen microphone, then the default.
  StartOutcome ensure_input_stream(bool keep_output) {
    if (stream_) {
      bool failed = false;
      {
        std::lock_guard lock(shared_.mutex);
        failed = shared_.stream_failed;
      }
      // An empty outcome means success; the samples gathered so far stay in `out` and can serve as
      // preroll.
      if (!failed) return {};
      stream_.reset();
    }
    OpenOutcome attempt = open_device_stream(microphone_id_, keep_output);
    if (hold(attempt)) return {};
    std::string error = attempt.take_error();
    // A replaced thread must not go on to retry and compete with its successor for the device.
    if (generation_changed()) return common::fail(error);

    std::this_thread::sleep_for(ctx_->env.timings.retry_delay);
    attempt = open_device_stream(microphone_id_, keep_output);
    if (hold(attempt)) return {};
    error = attempt.take_error();

    // With an empty id both attempts already used the default, so a third is pointless. A picked
    // microphone that is merely absent was also replaced by the default inside open_device_stream;
    // this step is for one that is present but does not open.
    if (!microphone_id_.empty() && !generation_changed()) {
      ctx_->env.report_problem("the picked microphone failed to open: " + error);
      attempt = open_device_stream("", keep_output);
      if (attempt) {
        {
          std::lock_guard lock(shared_.mutex);
          // Set after the open, since open_device_stream clears it. It makes the next stop with
          // keep-ready on probe the picked microphone.
          shared_.picked_failed = true;
        }
        hold(attempt);
        return {};
      }
      error = attempt.take_error();
    }
    // A replaced thread stays quiet: the start that gave up on it has already reported the hang.
    if (!generation_changed()) ctx_->env.report_problem("the microphone failed to open: " + error);
    return common::fail(error);
  }

  bool hold(OpenOutcome& attempt) {
    if (!attempt) return false;
    stream_ = std::move(*attempt);
    return true;
  }

  // One attempt to open and start a capture stream.
  OpenOutcome open_device_stream(const std::string& id, bool keep_output) {
    audio::AudioBackend& backend = *ctx_->env.backend;
    auto device = find_input_device(backend, id);
    // Tells a picked device that is absent from no pick at all; only the first is worth a probe at
    // the next start.
    bool missing = !id.empty() && !device;
    if (!device) device = backend.default_capture_device();
    if (!device) return common::fail(kNoMicrophone);

    auto config = backend.default_capture_config(*device);
    if (!config) return common::fail(config.take_error());
    audio::StreamConfig format = *config;
    auto rate = static_cast<double>(format.sample_rate);

    {
      // The record is prepared before the stream exists, so its first callback finds a resampler
      // set for its rate. The generation is checked under the same lock, so a retired thread
      // cannot clear samples or flags its successor is using.
      std::lock_guard lock(shared_.mutex);
      if (shared_.generation != own_generation_) return common::fail(kMicrophoneHung);
      if (!keep_output) shared_.out.clear();
      setup_resampler(shared_.resampler, rate);
      shared_.stream_failed = false;
      shared_.picked_missing = missing;
      shared_.picked_failed = false;
    }

    auto on_data = make_capture_callback(format.format, ctx_->shared, format.channels, rate);
    if (!on_data) {
      return common::fail("unsupported sample format " +
                          std::string(audio::sample_format_name(format.format)));
    }
    auto built =
        backend.open_capture_stream(*device, format, std::move(*on_data), on_input_stream_error());
    if (!built) return common::fail(built.take_error());
    AudioStreamPtr stream = std::move(*built);

    // Opening can block long enough for a replacement, so this is checked before capture starts.
    if (generation_changed()) {
      stream.reset();
      return common::fail(kMicrophoneHung);
    }
    if (auto played = stream->play(); !played) {
      stream.reset();
      return common::fail(played.take_error());
    }
    {
      // Replaced while the stream started: stream_open is the new thread's to set.
      std::lock_guard lock(shared_.mutex);
      // Check and update share one lock, so the generation cannot change between them.
      if (shared_.generation == own_generation_) {
        shared_.stream_open = true;
        return stream;
      }
    }
    stream.reset();
    return common::fail(kMicrophoneHung);
  }

  // The callback captures shared pointers and copies, not `this`, so it does not depend on the
  // thread object's lifetime. An xrun is ignored, since it does not end the stream. Other errors
  // set the flag, wake a waiting stop, and queue a command so that the reopening happens on the
  // recorder thread, not inside the callback.
  audio::ErrorCallback on_input_stream_error() {
    return [shared = ctx_->shared, log = ctx_->env.log_error,
            commands = commands_out_](const audio::AudioError& error) {
      if (error.kind == audio::AudioError::Kind::xrun) return;
      log("the microphone stream failed: " + error.text);
      {
        std::lock_guard lock(shared->mutex);
        shared->stream_failed = true;
        shared->stop_wake.notify_all();
      }
      commands.send(StreamFailedCommand{});  // reaches the thread that opened the stream
    };
  }

  // Must be declared before shared_, which is initialised by dereferencing it.
  std::shared_ptr<Context> ctx_;
  RecorderShared& shared_;
  ChannelSender<RecorderCommand> commands_out_;
  AudioStreamPtr stream_;
  std::string microphone_id_;
  bool keep_ready_ = false;
  // A change of microphone put off until the recording stops.
  bool microphone_changed_ = false;
  std::uint64_t own_generation_ = 0;
};

// The thread is detached because joining one stuck in an audio call would block forever. It gets a
// copy of the sender for its error callbacks.
ChannelSender<RecorderCommand> spawn_recorder_thread(const std::shared_ptr<Context>& ctx) {
  auto [sender, receiver] = common::make_channel<RecorderCommand>();
  std::thread([ctx, receiver = std::move(receiver), commands_out = sender]() mutable {
    RecorderThread thread(ctx, std::move(commands_out));
    thread.run(std::move(receiver));
  }).detach();
  // A structured binding is not moved implicitly on return, so the move is spelled out.
  return std::move(sender);
}

}  // namespace

bool is_supported_format(audio::SampleFormat format) {
  using audio::SampleFormat;
  switch (format) {
    case SampleFormat::i16:
    case SampleFormat::i24:
    case SampleFormat::i32:
    case SampleFormat::u8:
    case SampleFormat::u16:
    case SampleFormat::f32:
    case SampleFormat::f64:
      return true;
    default:
      return false;
  }
}

struct Recorder::Impl {
  std::shared_ptr<Context> ctx;
  // Held by a start and a stop for their whole run, whoever calls them: a stop that comes while a
  // start is still opening the microphone waits for it, so it never answers 0 and leaves the start
  // to record with nobody to end it.
  std::mutex start_stop_mutex;
  std::mutex sender_mutex;  // the command-sender mutex
  // Replaced when a thread hangs, hence sender_mutex around each use. Where both are needed,
  // sender_mutex is taken before the shared mutex.
  ChannelSender<RecorderCommand> commands;

  RecorderShared& shared() { return *ctx->shared; }

  bool send(RecorderCommand command) {
    std::lock_guard lock(sender_mutex);
    return commands.send(std::move(command));
  }

  // Without a lead-in, recording starts at `now` and includes up to 4800 samples captured earlier.
  // With one, it starts later and takes no preroll: after = 2 gives a lead of 2.15 seconds.
  shell::Answer start_task(Clock::time_point now, double after, shell::UiChannelPtr channel) {
    std::lock_guard start_stop(start_stop_mutex);
    Clock::time_point start_at = now;
    std::size_t preroll = kPrerollSamples;
    if (after > 0) {
      double lead = std::min(after + kExtraLeadIn, kMaxLeadIn);
      start_at =
          now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(lead));
      preroll = 0;
    }

    auto [reply, answer] = common::make_channel<StartOutcome>();
    if (!send(StartCommand{std::move(reply)})) return shell::Answer::fail(kClosedChannel);

    std::optional<StartOutcome> outcome;
    // Counted from the present, not from `now`, so time spent waiting for another start or stop
    // does not shorten the wait.
    auto status = answer.recv_until(Clock::now() + ctx->env.timings.start_wait, outcome);
    if (status == common::RecvStatus::disconnected) return shell::Answer::fail(kUnansweredChannel);
    if (status == common::RecvStatus::timeout) {
      ctx->env.report_problem(kMicrophoneHung);
      // Held until the new sender is in place, so no command slips into the abandoned channel
      // meanwhile. A setting changed at that moment is stored in the shared record first, where
      // the new thread reads it.
      std::lock_guard sender_lock(sender_mutex);
      {
        std::lock_guard lock(shared().mutex);
        // Raised before the spawn, because the new thread adopts the value it finds as its own.
        ++shared().generation;
        shared().stream_open = false;
      }
      commands = spawn_recorder_thread(ctx);
      return shell::Answer::fail(kMicrophoneHung);
    }
    if (!*outcome) return shell::Answer::fail(outcome->take_error());

    bool failed = false;
    {
      std::lock_guard lock(shared().mutex);
      RecorderShared& s = shared();
      // Keeps the newest samples: of 6000 in `out`, the first 1200 are erased; of 1000, none are;
      // with a lead-in, all are.
      std::size_t keep = std::min(s.out.size(), preroll);
      s.out.erase(s.out.begin(), s.out.end() - static_cast<std::ptrdiff_t>(keep));
      s.start_at = start_at;
      s.stop_at.reset();
      s.stop_reached = false;
      s.mute_samples = 0;
      s.sent_samples = 0;
      // A non-null channel is what marks a recording as on, so it is set together with the
      // counters and times, under one lock.
      s.channel = std::move(channel);
      if (!s.out.empty()) send_audio_frame(s, std::numeric_limits<float>::quiet_NaN());
      failed = s.stream_failed;
    }
    // The stream failed before the recording was on, which the thread ignored; reopen it now.
    if (failed) send(StreamFailedCommand{});
    return shell::Answer::value(nullptr);
  }

  // With no recording on, no command is sent and the answer is 0.
  shell::Answer stop_task() {
    std::lock_guard start_stop(start_stop_mutex);
    std::uint64_t sent = 0;
    bool stopped = false;
    {
      std::unique_lock lock(shared().mutex);
      RecorderShared& s = shared();
      Clock::time_point now = Clock::now();
      s.stop_at = now;
      // Waiting releases the mutex, so the capture callback can still deliver. The wait ends early
      // when the stop instant is reached or when the stream has failed or closed.
      s.stop_wake.wait_until(lock, now + ctx->env.timings.stop_wait,
                             [&s] { return s.stop_reached || s.stream_failed || !s.stream_open; });
      if (s.channel) {
        // Whatever is left in `out` goes as the final frame, before the channel is released.
        send_audio_frame(s, frame_level(s.out));
        s.channel.reset();
        s.stop_at.reset();
        s.out.clear();
        sent = s.sent_samples;
        stopped = true;
      }
    }
    // Sent after the shared mutex is released: send takes sender_mutex, and start_task takes the
    // two in the opposite order, which could deadlock.
    if (stopped) send(StopCommand{});
    return shell::Answer::value(sent);
  }
};

// The shared record must exist before the spawn, since the new thread reads it as soon as it is
// constructed.
Recorder::Recorder(RecorderEnv env) : impl_(std::make_unique<Impl>()) {
  auto ctx = std::make_shared<Context>();
  ctx->env = std::move(env);
  ctx->shared = std::make_shared<RecorderShared>();
  impl_->ctx = std::move(ctx);
  impl_->commands = spawn_recorder_thread(impl_->ctx);
}

// The channel is dropped before the command is sent, so the handler sees no recording and closes
// the stream. Nothing here waits for the thread to end.
Recorder::~Recorder() {
  std::lock_guard sender_lock(impl_->sender_mutex);
  {
    std::lock_guard lock(impl_->shared().mutex);
    ++impl_->shared().generation;
    impl_->shared().channel.reset();
  }
  impl_->commands.send(KeepReadyCommand{false});  // closes the stream; the thread then ends
}

shell::Answer Recorder::start(double after, shell::UiChannelPtr channel, Clock::time_point now) {
  return impl_->start_task(now, after, std::move(channel));
}

shell::Answer Recorder::stop() {
  return impl_->stop_task();
}

// Replaces any earlier mute rather than adding to it, and a start resets it to 0.
void Recorder::mute(double seconds) {
  std::lock_guard lock(impl_->shared().mutex);
  impl_->shared().mute_samples = saturating_u64(seconds * kOutputRate);
}

// Stored as well as sent: the command reaches the current thread, the stored value any thread that
// replaces it.
void Recorder::keep_ready(bool ready) {
  {
    std::lock_guard lock(impl_->shared().mutex);
    impl_->shared().keep_ready = ready;
  }
  impl_->send(KeepReadyCommand{ready});
}

void Recorder::select_microphone(std::string id) {
  {
    std::lock_guard lock(impl_->shared().mutex);
    impl_->shared().microphone_id = id;
  }
  impl_->send(SetMicrophoneCommand{std::move(id)});
}

std::shared_ptr<RecorderShared> Recorder::shared() const {
  return impl_->ctx->shared;
}

shell::OrderedJson list_microphones(audio::AudioBackend& backend) {
  shell::OrderedJson list = shell::OrderedJson::array();
  auto devices = backend.capture_devices();
  if (!devices.ok()) return list;
  for (const audio::AudioDevice& device : devices.value()) {
    if (!device.id || !device.name) continue;
    list.push_back(shell::OrderedJson{{"id", *device.id}, {"name", *device.name}});
  }
  return list;
}

}  // namespace recorder
