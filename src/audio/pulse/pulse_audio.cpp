/*
 * Captures and plays audio through a PulseAudio server. A device question opens a short-lived
 * Query connection driven on the caller's thread, while a stream is a PulseStream with its own
 * connection and loop thread. Opening one connects, creates it corked and waits until it is ready;
 * play and pause then uncork and cork it. Stream callbacks run on the loop thread with the
 * main-loop lock held, and callers take that lock to change the stream and wait for results.
 * Captured bytes go from on_read through deliver to the capture callback; on_write has the render
 * callback fill playback buffers.
 */
#include "audio/pulse/pulse_audio.hpp"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace audio {
namespace {

// Stands before the PulseAudio name in a device id, so that the id of another backend can be told
// apart and refused.
constexpr std::string_view kIdPrefix = "pulse:";
constexpr const char* kClientName = "Quillo";
// Longest wait for a playback stream's buffered audio to play out before it pauses.
constexpr pa_usec_t kLongestPlayOut = 500'000;

// The library counts in microseconds: 20 ms becomes 20,000. The result is unsigned, so a negative
// duration would wrap to a huge one.
pa_usec_t usec(std::chrono::milliseconds ms) {
  return static_cast<pa_usec_t>(ms.count()) * 1000;
}

// Runs a callback of ours from inside the library: no exception may cross back into C code.
template <class F>
void guarded(F&& call) noexcept {
  // An exception is logged and dropped, and the code after the guarded call still runs, such as
  // giving a buffer back to the library.
  try {
    call();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "audio callback failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "audio callback failed\n");
  }
}

common::Failure<std::string> failure(std::string text) {
  return common::fail(std::move(text));
}

// Reads the context's latest error, so it belongs directly after the step that failed. Without a
// context it gives the text for an internal error.
common::Failure<std::string> context_failure(pa_context* context) {
  return failure(pa_strerror(context ? pa_context_errno(context) : PA_ERR_INTERNAL));
}

// The stream format we ask for (the device's own, little-endian) and what the recorder calls it.
struct FormatChoice {
  pa_sample_format_t wire;
  SampleFormat format;
};

// Maps a device's native format to one the recorder can name. Big-endian formats map to their
// little-endian twins and the server converts: a PA_SAMPLE_S24BE source is reported as i24.
FormatChoice choose_format(pa_sample_format_t native) {
  switch (native) {
    case PA_SAMPLE_U8:
      return {PA_SAMPLE_U8, SampleFormat::u8};
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
      return {PA_SAMPLE_S24LE, SampleFormat::i24};
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
      return {PA_SAMPLE_S24_32LE, SampleFormat::i24};
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
      return {PA_SAMPLE_S32LE, SampleFormat::i32};
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
      return {PA_SAMPLE_FLOAT32LE, SampleFormat::f32};
    default:
      return {PA_SAMPLE_S16LE, SampleFormat::i16};  // 16-bit, a-law and mu-law
  }
}

// Gives the format a capture stream requests. All i24 audio is requested in 32-bit words, even
// from a device with packed 3-byte samples, so deliver has one 24-bit layout to handle. A format
// without an entry becomes PA_SAMPLE_INVALID, which open_capture refuses through the sample spec
// check.
pa_sample_format_t wire_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::u8:
      return PA_SAMPLE_U8;
    case SampleFormat::i16:
      return PA_SAMPLE_S16LE;
    case SampleFormat::i24:
      return PA_SAMPLE_S24_32LE;
    case SampleFormat::i32:
      return PA_SAMPLE_S32LE;
    case SampleFormat::f32:
      return PA_SAMPLE_FLOAT32LE;
    default:
      return PA_SAMPLE_INVALID;
  }
}

// Undoes to_device: "pulse:mic" gives "mic". The bare prefix, with no name after it, is refused
// like a foreign id.
std::optional<std::string> name_from_id(const std::string& id) {
  if (id.size() <= kIdPrefix.size() || id.compare(0, kIdPrefix.size(), kIdPrefix) != 0) {
    return std::nullopt;
  }
  return id.substr(kIdPrefix.size());
}

// What a query learns about one source or sink.
struct DeviceFacts {
  std::string name;
  std::optional<std::string> description;
  pa_sample_spec spec{};
  // Set for a source that carries what a sink is playing, not a microphone; sinks leave it false.
  bool monitor = false;
};

AudioDevice to_device(const DeviceFacts& facts) {
  return AudioDevice{facts.name, std::string(kIdPrefix) + facts.name, facts.description};
}

// One short-lived connection, driven on the caller's thread, for device queries.
class Query {
 public:
  // The deadline is fixed here and covers the connection and every later question together: with a
  // wait of 1000 ms, a connection that takes 300 ms leaves 700 ms for the rest.
  explicit Query(std::chrono::milliseconds wait)
      : loop_(pa_mainloop_new()), deadline_(pa_rtclock_now() + usec(wait)) {}
  ~Query() {
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  common::Outcome connect() {
    if (!loop_) return failure("cannot create a PulseAudio main loop");
    context_ = pa_context_new(pa_mainloop_get_api(loop_), kClientName);
    if (!context_) return failure("cannot create a PulseAudio context");
    // With this flag the library does not start a server itself when none is running; the attempt
    // fails instead.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return context_failure(context_);
    }
    // Ends at a failed state too, so a refused connection is reported at once and does not use up
    // the wait.
    bool ready = run_until([&] {
      pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!ready) return failure(pa_strerror(PA_ERR_TIMEOUT));
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return context_failure(context_);
    return {};
  }

  // Runs the loop until `done` or the deadline; false on time-out or a broken connection.
  bool run_until(const std::function<bool()>& done) {
    while (!done()) {
      pa_usec_t now = pa_rtclock_now();
      if (now >= deadline_) return false;
      // The poll may sleep only for the microseconds that are left, so a silent server cannot hold
      // the caller past the deadline.
      if (pa_mainloop_prepare(loop_, static_cast<int>(deadline_ - now)) < 0) return false;
      if (pa_mainloop_poll(loop_) < 0) return false;
      if (pa_mainloop_dispatch(loop_) < 0) return false;
    }
    return true;
  }

  // Waits for an operation's callbacks to set `done`.
  common::Outcome finish(pa_operation* operation, const bool& done) {
    if (!operation) return context_failure(context_);
    // The flag is taken by reference because the callback sets it while the loop runs. The
    // connection is watched as well: once it breaks, the callback may never come, and the caller
    // would otherwise wait for the full deadline.
    bool finished =
        run_until([&] { return done || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); });
    // An unfinished operation must not call back into the caller's (soon gone) state later.
    if (!done) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (!finished) return failure(pa_strerror(PA_ERR_TIMEOUT));
    // The loop ended in time but the flag is unset, so the connection broke, and its error is the
    // reason.
    if (!done) return context_failure(context_);
    return {};
  }

  pa_context* context() const { return context_; }

 private:
  pa_mainloop* loop_;
  pa_context* context_ = nullptr;
  pa_usec_t deadline_;
};

// Collects the answers of a source or sink query. It lives on the caller's stack, which is why
// finish cancels a query that has not ended.
struct FactsList {
  std::vector<DeviceFacts> devices;
  bool done = false;
  bool failed = false;
};

// Handles one step of a list answer: eol is 0 for an entry, positive at the end and negative on an
// error. An error also sets done, or the waiting caller would run into its deadline. There is no
// entry to read when eol is not 0, hence the early return.
template <class Info>
void collect_facts(const Info* info, int eol, FactsList& list) {
  if (eol < 0) list.failed = true;
  if (eol != 0) {
    list.done = true;
    return;
  }
  DeviceFacts facts;
  // The texts are copied because the library's structure is valid only during the callback.
  facts.name = info->name ? info->name : "";
  if (info->description) facts.description = info->description;
  facts.spec = info->sample_spec;
  // Decided at compile time, since pa_sink_info has no such field and a plain if would not compile
  // for sinks.
  if constexpr (std::is_same_v<Info, pa_source_info>) {
    facts.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
  }
  list.devices.push_back(std::move(facts));
}

void on_source_info(pa_context*, const pa_source_info* info, int eol, void* list) {
  collect_facts(info, eol, *static_cast<FactsList*>(list));
}

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* list) {
  collect_facts(info, eol, *static_cast<FactsList*>(list));
}

struct ServerFacts {
  std::string default_source;
  std::string default_sink;
  bool done = false;
};

// Sets done even without an answer, so that the wait ends; the names then stay empty and
// lookup_default returns none.
void on_server_info(pa_context*, const pa_server_info* info, void* data) {
  auto& facts = *static_cast<ServerFacts*>(data);
  if (info && info->default_source_name) facts.default_source = info->default_source_name;
  if (info && info->default_sink_name) facts.default_sink = info->default_sink_name;
  facts.done = true;
}

// A source or sink looked up by name: none when it does not exist (or the query failed).
std::optional<DeviceFacts> lookup(Query& query, bool source, const std::string& name) {
  FactsList list;
  pa_operation* operation =
      source
          ? pa_context_get_source_info_by_name(query.context(), name.c_str(), on_source_info, &list)
          : pa_context_get_sink_info_by_name(query.context(), name.c_str(), on_sink_info, &list);
  // An unknown name ends the query with an error and no entry, so the empty list is what tells it
  // apart from a found device.
  if (!query.finish(operation, list.done) || list.devices.empty()) return std::nullopt;
  return list.devices.front();
}

// Takes two questions on one connection: the server's default name first, then the facts for that
// name. A server without a default yields none.
std::optional<DeviceFacts> lookup_default(std::chrono::milliseconds wait, bool source) {
  Query query(wait);
  if (!query.connect()) return std::nullopt;
  ServerFacts server;
  if (!query.finish(pa_context_get_server_info(query.context(), on_server_info, &server),
                    server.done)) {
    return std::nullopt;
  }
  const std::string& name = source ? server.default_source : server.default_sink;
  if (name.empty()) return std::nullopt;
  return lookup(query, source, name);
}

// Unlike lookup_default it keeps the reason when the connection fails; a lookup that yields
// nothing becomes the "no such entity" error.
common::Result<DeviceFacts> lookup_named(std::chrono::milliseconds wait, bool source,
                                         const std::string& name) {
  Query query(wait);
  if (auto done = query.connect(); !done) return common::fail(done.take_error());
  auto facts = lookup(query, source, name);
  if (!facts) return failure(pa_strerror(PA_ERR_NOENTITY));
  return *facts;
}

// One stream with its own connection and main-loop thread.
class PulseStream final : public AudioStream {
 public:
  PulseStream(const PulseSettings& settings, ErrorCallback on_error)
      : settings_(settings), on_error_(std::move(on_error)) {}

  // Also cleans up after a failed open, whatever stage it reached, so each handle is checked
  // before use. It must not run on the loop thread, because a thread cannot join itself.
  ~PulseStream() override {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
      // Callbacks go first: disconnecting changes the stream's state, and on_stream_state would
      // report that as a failure to the owner who is closing it.
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
      pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (watchdog_) pa_threaded_mainloop_get_api(loop_)->time_free(watchdog_);
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    // Released before the stop below, since the loop thread needs the lock to finish and the join
    // would otherwise never return.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);  // joins the loop thread
    pa_threaded_mainloop_free(loop_);
  }

  common::Outcome play() override { return cork(false); }
  common::Outcome pause() override {
    // Only playback has a tail worth waiting for; capture is corked at once.
    if (on_render_) play_out();
    return cork(true);
  }

  common::Outcome open_capture(const std::string& source, const StreamConfig& config,
                               CaptureCallback on_data) {
    on_capture_ = std::move(on_data);
    pa_sample_spec spec{wire_format(config.format), config.sample_rate,
                        static_cast<std::uint8_t>(config.channels)};
    // Refuses an unsupported format, no channels or a zero rate before the sizes are computed; an
    // invalid spec would give a frame size of 0, by which deliver would later divide.
    if (!pa_sample_spec_valid(&spec)) return failure(pa_strerror(PA_ERR_INVALID));
    frame_bytes_ = pa_frame_size(&spec);
    sample_bytes_ = pa_sample_size(&spec);
    bytes_per_second_ = static_cast<double>(pa_bytes_per_second(&spec));
    // Room for 4096 frames up front, so that ordinary fragments do not allocate on the loop
    // thread.
    carry_.reserve(frame_bytes_ * 4096);
    if (auto done = connect_context(); !done) return done;

    // The loop thread already runs, so the stream is created and its callbacks are set under the
    // lock.
    Locked lock(loop_);
    stream_ = pa_stream_new(context_, "Microphone", &spec, nullptr);
    if (!stream_) return context_failure(context_);
    pa_stream_set_state_callback(stream_, on_stream_state, this);
    pa_stream_set_read_callback(stream_, on_read, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // The fragment size sets how often audio arrives. For example, 20 ms of 48 kHz stereo 16-bit
    // audio (192,000 bytes per second) is 3,840 bytes. The fields set to -1 leave the choice to
    // the server.
    attr.fragsize =
        static_cast<std::uint32_t>(pa_usec_to_bytes(usec(settings_.capture_fragment), &spec));
    // A source that goes away must fail the stream, not move it to another device.
    auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    // The two timing flags keep the latency estimate current, so on_read can ask for it without a
    // round trip to the server.
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) {
      return context_failure(context_);
    }
    if (auto done = wait_stream_ready(); !done) return done;
    // Made only for capture. It ticks while the stream is still corked, but reports nothing until
    // playing_ is set.
    watchdog_ =
        pa_context_rttime_new(context_, pa_rtclock_now() + watchdog_period(), on_watchdog, this);
    return {};
  }

  // Follows the same steps as open_capture, but always in 32-bit float, so the server converts to
  // whatever the sink uses. There is no watchdog.
  common::Outcome open_render(const std::string& sink, std::uint16_t channels, std::uint32_t rate,
                              RenderCallback on_data) {
    on_render_ = std::move(on_data);
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, static_cast<std::uint8_t>(channels)};
    if (!pa_sample_spec_valid(&spec)) return failure(pa_strerror(PA_ERR_INVALID));
    frame_bytes_ = pa_frame_size(&spec);
    if (auto done = connect_context(); !done) return done;

    Locked lock(loop_);
    stream_ = pa_stream_new(context_, "Feedback sounds", &spec, nullptr);
    if (!stream_) return context_failure(context_);
    pa_stream_set_state_callback(stream_, on_stream_state, this);
    pa_stream_set_write_callback(stream_, on_write, this);
    pa_stream_set_underflow_callback(stream_, on_xrun, this);
    pa_stream_set_overflow_callback(stream_, on_xrun, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // The target is how much audio the server tries to keep buffered: 50 ms of 48 kHz stereo float
    // (384,000 bytes per second) would be 19,200 bytes. More guards against underruns but delays
    // each sound.
    attr.tlength =
        static_cast<std::uint32_t>(pa_usec_to_bytes(usec(settings_.render_target), &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq =
        static_cast<std::uint32_t>(pa_usec_to_bytes(usec(settings_.render_request), &spec));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, sink.c_str(), &attr, flags, nullptr, nullptr) < 0) {
      return context_failure(context_);
    }
    return wait_stream_ready();
  }

 private:
  // Holds the main-loop lock for a scope, so that early returns release it. Not for use in
  // callbacks, which already run with the lock held.
  struct Locked {
    explicit Locked(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~Locked() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
  };

  struct Timer {
    pa_threaded_mainloop* loop;
    bool expired = false;
  };

  // A quarter of the stall limit: with a limit of 2000 ms the check runs every 500 ms, so a stall
  // is noticed at most about one period late.
  pa_usec_t watchdog_period() const { return usec(settings_.capture_stall) / 4; }

  // Starts the loop thread, then connects and waits for the server. Errors after the start leave
  // their handles in place for the destructor to release.
  common::Outcome connect_context() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return failure("cannot create a PulseAudio main loop");
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_free(loop_);
      // Cleared because the loop is already freed; the destructor takes a null loop to mean that
      // nothing is left to release.
      loop_ = nullptr;
      return failure("cannot start a PulseAudio main loop");
    }
    Locked lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), kClientName);
    if (!context_) return failure("cannot create a PulseAudio context");
    pa_context_set_state_callback(context_, on_context_state, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return context_failure(context_);
    }
    bool settled = wait_locked([&] {
      pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) return failure(pa_strerror(PA_ERR_TIMEOUT));
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return context_failure(context_);
    return {};
  }

  // Call it with the lock held. A stream that fails here is reported through the result, not the
  // error callback, because ready_seen_ is still false.
  common::Outcome wait_stream_ready() {
    bool settled = wait_locked([&] {
      pa_stream_state_t state = pa_stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled) return failure(pa_strerror(PA_ERR_TIMEOUT));
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return context_failure(context_);
    return {};
  }

  // With the loop locked: waits for `done`, at most the server wait.
  bool wait_locked(const std::function<bool()>& done) {
    // The timer sits on this stack frame, so its event is freed below before the function returns.
    Timer timer{loop_};
    pa_time_event* event = pa_context_rttime_new(
        context_, pa_rtclock_now() + usec(settings_.server_wait),
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
          auto& t = *static_cast<Timer*>(data);
          t.expired = true;
          pa_threaded_mainloop_signal(t.loop, 0);
        },
        &timer);
    while (!done() && !timer.expired) pa_threaded_mainloop_wait(loop_);
    // The condition is tested once more, so a result that arrives together with the time-out still
    // counts as success.
    if (event) pa_threaded_mainloop_get_api(loop_)->time_free(event);
    return done();
  }

  // Asks the server to stop or resume the stream and waits for its answer. It must not be called
  // from a stream callback: the loop thread would be waiting for itself.
  common::Outcome cork(bool paused) {
    if (!stream_) return failure(pa_strerror(PA_ERR_BADSTATE));
    Locked lock(loop_);
    struct Outcome {
      pa_threaded_mainloop* loop;
      bool done = false;
      bool ok = false;
    } outcome{loop_};
    pa_operation* operation = pa_stream_cork(
        stream_, paused ? 1 : 0,
        [](pa_stream*, int success, void* data) {
          auto& o = *static_cast<Outcome*>(data);
          o.done = true;
          o.ok = success != 0;
          pa_threaded_mainloop_signal(o.loop, 0);
        },
        &outcome);
    if (!operation) return context_failure(context_);
    // An operation can also end without its callback when the stream goes away, so its state is
    // checked beside the flag.
    bool finished = wait_locked(
        [&] { return outcome.done || pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // The callback writes to a local variable, so a late one must be prevented before returning.
    if (!outcome.done) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (!finished) return failure(pa_strerror(PA_ERR_TIMEOUT));
    if (!outcome.ok) return context_failure(context_);
    // Updated only on success and under the lock, as the watchdog reads these. Restarting the
    // clock keeps the time spent paused from counting as a stall, and clearing data_seen_ brings
    // back the start grace.
    playing_ = !paused;
    data_seen_ = false;
    last_data_ = pa_rtclock_now();
    return {};
  }

  // Corking keeps what the server still holds and plays it only at the next uncork, so the end of
  // a sound would be heard just before the next one: first let everything written play out.
  void play_out() {
    pa_usec_t latency = 0;
    {
      Locked lock(loop_);
      // A stream that is already paused has nothing left to wait for, so a second pause does not
      // sleep.
      if (!stream_ || !playing_) return;
      struct Outcome {
        pa_threaded_mainloop* loop;
        bool done = false;
      } outcome{loop_};
      // Playback streams do not ask for automatic timing updates, so a fresh one is fetched before
      // the latency is read.
      pa_operation* operation = pa_stream_update_timing_info(
          stream_,
          [](pa_stream*, int, void* data) {
            auto& o = *static_cast<Outcome*>(data);
            o.done = true;
            pa_threaded_mainloop_signal(o.loop, 0);
          },
          &outcome);
      if (!operation) return;
      wait_locked([&] {
        return outcome.done || pa_operation_get_state(operation) != PA_OPERATION_RUNNING;
      });
      if (!outcome.done) pa_operation_cancel(operation);
      pa_operation_unref(operation);
      int negative = 0;
      if (pa_stream_get_latency(stream_, &latency, &negative) != 0 || negative) return;
    }
    // Sleeps with the lock released, so that the loop thread can go on serving the stream. A
    // latency of 120 ms sleeps 120 ms; one of 2 s is cut to 500 ms.
    std::this_thread::sleep_for(std::chrono::microseconds(std::min(latency, kLongestPlayOut)));
  }

  // A failure ends the stream: reported once.
  void report_failure(common::Failure<std::string> failure) {
    // The flag is never reset, so several signs of one breakdown give a single report. The error
    // callback runs on the loop thread with the lock held and therefore must not destroy, play or
    // pause the stream.
    if (failed_) return;
    failed_ = true;
    AudioError error{AudioError::Kind::failure, std::move(failure.error)};
    if (on_error_) guarded([&] { on_error_(error); });
  }

  static void on_context_state(pa_context* context, void* data) {
    auto& self = *static_cast<PulseStream*>(data);
    // While the stream is being opened, a lost connection is returned by the open call instead, so
    // only a ready stream reports here.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && self.stream_ &&
        pa_stream_get_state(self.stream_) == PA_STREAM_READY) {
      self.report_failure(context_failure(context));
    }
    // Wakes wait_locked, which sleeps until a signal and then tests its condition again.
    pa_threaded_mainloop_signal(self.loop_, 0);
  }

  static void on_stream_state(pa_stream* stream, void* data) {
    auto& self = *static_cast<PulseStream*>(data);
    pa_stream_state_t state = pa_stream_get_state(stream);
    // Before the stream was ever ready, the waiting open call returns the error itself.
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && self.ready_seen_) {
      self.report_failure(context_failure(self.context_));
    }
    if (state == PA_STREAM_READY) self.ready_seen_ = true;
    pa_threaded_mainloop_signal(self.loop_, 0);
  }

  // May report many times, unlike a failure, since the stream goes on after lost or late samples.
  static void on_xrun(pa_stream*, void* data) {
    auto& self = *static_cast<PulseStream*>(data);
    if (self.on_error_)
      guarded([&] {
        self.on_error_(AudioError{AudioError::Kind::xrun, "buffer underrun or overrun"});
      });
  }

  static void on_watchdog(pa_mainloop_api*, pa_time_event* event, const struct timeval*,
                          void* data) {
    auto& self = *static_cast<PulseStream*>(data);
    pa_usec_t now = pa_rtclock_now();
    // A stream that has delivered since the last play is held to the stall limit, one that has not
    // to the start grace, because a device may need time to wake up.
    pa_usec_t limit =
        usec(self.data_seen_ ? self.settings_.capture_stall : self.settings_.capture_start_grace);
    if (self.playing_ && now - self.last_data_ > limit) {
      self.report_failure(failure("the audio server stopped delivering audio"));
    }
    // A time event fires once, so each check must schedule the next one.
    pa_context_rttime_restart(self.context_, event, now + self.watchdog_period());
  }

  static void on_read(pa_stream* stream, std::size_t, void* data) {
    auto& self = *static_cast<PulseStream*>(data);
    // The latency is the age of the next unread byte. It is read once, before the loop, and an
    // unknown or negative value counts as 0.
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) != 0 || negative) latency = 0;
    double delivered_seconds = 0;
    while (pa_stream_readable_size(stream) > 0) {
      const void* bytes = nullptr;
      std::size_t size = 0;
      if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) break;
      if (bytes) {
        // Later fragments in the same call are younger by the audio already handed over. With a
        // latency of 30 ms and fragments of 10 ms, the delays are 30, 20 and 10 ms; they never go
        // below 0.
        auto lead = static_cast<pa_usec_t>(delivered_seconds * 1e6);
        auto delay = std::chrono::microseconds(latency > lead ? latency - lead : 0);
        guarded([&] { self.deliver(static_cast<const std::uint8_t*>(bytes), size, delay); });
        delivered_seconds += static_cast<double>(size) / self.bytes_per_second_;
      }
      // Each peeked fragment must be dropped, or the next peek would return the same one.
      pa_stream_drop(stream);  // a hole (no bytes) is skipped
    }
  }

  // Fills the bytes the server asks for, in as many buffers as the library offers. The callback
  // gets a count of samples over all channels, not of frames.
  static void on_write(pa_stream* stream, std::size_t wanted, void* data) {
    auto& self = *static_cast<PulseStream*>(data);
    while (wanted >= self.frame_bytes_) {
      void* buffer = nullptr;
      std::size_t size = wanted;
      if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer) return;
      // Only whole frames are written. With 8-byte stereo float frames, a buffer of 4,100 bytes is
      // cut to 4,096, which is 1,024 samples.
      size -= size % self.frame_bytes_;
      if (size == 0) {
        pa_stream_cancel_write(stream);
        return;
      }
      guarded([&] { self.on_render_(static_cast<float*>(buffer), size / sizeof(float)); });
      pa_stream_write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE);
      // The library may offer more than was asked for; the minimum keeps the unsigned count from
      // wrapping round to a huge value.
      wanted -= std::min(size, wanted);
    }
  }

  // Hands whole frames to the capture callback; 24-bit samples become sign-extended 32-bit words.
  void deliver(const std::uint8_t* bytes, std::size_t size, std::chrono::nanoseconds delay) {
    // Feeds the watchdog. Holes in the recording do not get here, so they do not count as data.
    last_data_ = pa_rtclock_now();
    data_seen_ = true;
    // The fast path passes the library's own memory without a copy. It needs an empty carry_, or
    // the new bytes would overtake older ones. The callback must copy what it keeps: the memory is
    // valid only during the call, here and below.
    if (wire_is_plain_ && carry_.empty() && size % frame_bytes_ == 0) {
      guarded([&] { on_capture_(CaptureBuffer{bytes, size / sample_bytes_, delay}); });
      return;
    }
    carry_.insert(carry_.end(), bytes, bytes + size);
    // A frame split between fragments waits for its rest: with 4-byte frames, 10 bytes deliver 8
    // and leave 2 in carry_.
    std::size_t usable = carry_.size() - carry_.size() % frame_bytes_;
    if (usable > 0) {
      std::size_t samples = usable / sample_bytes_;
      const void* data = carry_.data();
      if (!wire_is_plain_) {
        words_.resize(samples);
        for (std::size_t i = 0; i < samples; ++i) {
          // The top byte of each word carries no sample data. Shifting up by 8 drops it and the
          // signed shift down copies the sign bit: 0x00FFFFFF becomes -1 and 0x00800000 becomes
          // -8,388,608.
          std::uint32_t word;
          std::memcpy(&word, carry_.data() + 4 * i, 4);
          words_[i] = static_cast<std::int32_t>(word << 8) >> 8;  // low 24 bits, sign-extended
        }
        data = words_.data();
      }
      guarded([&] { on_capture_(CaptureBuffer{data, samples, delay}); });
    }
    // Runs even when the callback threw, because that call is guarded by itself; the same audio is
    // not delivered twice.
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(usable));
  }

  PulseSettings settings_;
  ErrorCallback on_error_;
  CaptureCallback on_capture_;
  RenderCallback on_render_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* watchdog_ = nullptr;
  // These sizes start at 1 and are set by the open calls before a stream exists to call back.
  std::size_t frame_bytes_ = 1;
  std::size_t sample_bytes_ = 1;
  double bytes_per_second_ = 1;
  bool wire_is_plain_ = true;  // false for 24-bit in 32-bit words, which need sign extension
  bool ready_seen_ = false;
  bool failed_ = false;
  bool playing_ = false;
  bool data_seen_ = false;  // since the last play
  pa_usec_t last_data_ = 0;
  // Bytes not yet delivered, less than one frame between calls.
  std::vector<std::uint8_t> carry_;
  // Scratch space for the widened 24-bit samples, kept as a member so that its memory is reused.
  std::vector<std::int32_t> words_;

  friend class PulseBackend;
};

// Holds only the settings and no connection, so a server that restarts between calls needs no
// handling here. Streams copy the settings and do not refer back to the backend.
class PulseBackend final : public AudioBackend {
 public:
  explicit PulseBackend(PulseSettings settings) : settings_(settings) {}

  common::Result<std::vector<AudioDevice>> capture_devices() override {
    Query query(settings_.server_wait);
    if (auto done = query.connect(); !done) return common::fail(done.take_error());
    FactsList list;
    if (auto done = query.finish(
            pa_context_get_source_info_list(query.context(), on_source_info, &list), list.done);
        !done) {
      return common::fail(done.take_error());
    }
    // An error in the list also ends the query normally, so it must be checked apart from finish.
    if (list.failed) return context_failure(query.context());
    std::vector<AudioDevice> devices;
    for (const DeviceFacts& facts : list.devices) {
      if (!facts.monitor) devices.push_back(to_device(facts));  // monitors are not microphones
    }
    return devices;
  }

  // Asks the server again, so an id saved earlier is accepted only while its source exists. A
  // failed connection also gives none.
  std::optional<AudioDevice> capture_device_by_id(const std::string& id) override {
    auto name = name_from_id(id);
    if (!name) return std::nullopt;
    auto facts = lookup_named(settings_.server_wait, true, *name);
    if (!facts.ok()) return std::nullopt;
    return to_device(facts.value());
  }

  std::optional<AudioDevice> default_capture_device() override {
    auto facts = lookup_default(settings_.server_wait, true);
    if (!facts) return std::nullopt;
    return to_device(*facts);
  }

  common::Result<StreamConfig> default_capture_config(const AudioDevice& device) override {
    auto facts = lookup_named(settings_.server_wait, true, device.key);
    if (!facts) return common::fail(facts.take_error());
    const pa_sample_spec& spec = facts.value().spec;
    return StreamConfig{spec.channels, spec.rate, choose_format(spec.format).format};
  }

  common::Result<AudioStreamPtr> open_capture_stream(const AudioDevice& device,
                                                     const StreamConfig& config,
                                                     CaptureCallback on_data,
                                                     ErrorCallback on_error) override {
    auto stream = std::make_unique<PulseStream>(settings_, std::move(on_error));
    // Set before opening, so that it holds from the first delivery; i24 is the one format whose
    // words deliver must rewrite.
    stream->wire_is_plain_ = config.format != SampleFormat::i24;
    if (auto done = stream->open_capture(device.key, config, std::move(on_data)); !done)
      return common::fail(done.take_error());
    return AudioStreamPtr(std::move(stream));
  }

  std::optional<AudioDevice> default_render_device() override {
    auto facts = lookup_default(settings_.server_wait, false);
    if (!facts) return std::nullopt;
    return to_device(*facts);
  }

  common::Result<StreamConfig> default_render_config(const AudioDevice& device) override {
    auto facts = lookup_named(settings_.server_wait, false, device.key);
    if (!facts) return common::fail(facts.take_error());
    const pa_sample_spec& spec = facts.value().spec;
    // Channels and rate are the sink's own, but the format is always float, to match what
    // open_render requests.
    return StreamConfig{spec.channels, spec.rate, SampleFormat::f32};
  }

  common::Result<AudioStreamPtr> open_render_stream(const AudioDevice& device,
                                                    std::uint16_t channels,
                                                    std::uint32_t sample_rate,
                                                    RenderCallback on_data,
                                                    ErrorCallback on_error) override {
    auto stream = std::make_unique<PulseStream>(settings_, std::move(on_error));
    if (auto done = stream->open_render(device.key, channels, sample_rate, std::move(on_data));
        !done) {
      return common::fail(done.take_error());
    }
    return AudioStreamPtr(std::move(stream));
  }

 private:
  PulseSettings settings_;
};

}  // namespace

// Does not contact the server, so it succeeds even where none runs; the first device query or
// stream reports that.
std::shared_ptr<AudioBackend> make_pulse_audio_backend(PulseSettings settings) {
  return std::make_shared<PulseBackend>(settings);
}

}  // namespace audio
