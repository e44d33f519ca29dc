/*
 * Implements an in-memory audio backend whose devices, failures and blocking calls are set by the
 * test. Opening a stream creates a record shared by the backend and the stream handle; deliver,
 * render and fail_stream then find the newest unclosed record of a device and run its callback on
 * the caller's own thread. One backend mutex guards the shared state, and each record has a second
 * mutex for its callbacks. Where both are held, the callback mutex is taken first, and that order
 * must be kept to avoid deadlock. The wait functions sleep on one condition variable, so a change
 * they look for has to notify it.
 */
#include "audio_fake/fake_audio_backend.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace fake {

using audio::AudioDevice;
using audio::AudioError;
using audio::AudioStreamPtr;
using audio::StreamConfig;

namespace {
// Sets ids apart from bare keys: the device "mic" has the id "fake:mic", and capture_device_by_id
// accepts only the latter.
constexpr std::string_view kPrefix = "fake:";
}

// Direction, format and callbacks are filled in by open_stream before the handle is returned and
// not changed afterwards, which is why they are read without the backend's mutex. A closed record
// stays in streams_, and its callbacks with it, for the life of the backend.
struct FakeAudioBackend::StreamRecord {
  std::string key;
  bool capture = true;
  StreamConfig config;
  audio::CaptureCallback on_capture;
  audio::RenderCallback on_render;
  audio::ErrorCallback on_error;
  std::mutex callback_mutex;  // held while a callback runs and while the stream closes
  bool closed = false;        // guarded by the backend's mutex, like `playing`
  bool playing = false;
};

namespace {

// Holds the backend by shared pointer because the destructor still calls into it; the backend
// therefore outlives its last stream.
class FakeStream : public audio::AudioStream {
 public:
  FakeStream(std::shared_ptr<FakeAudioBackend> backend,
             std::shared_ptr<FakeAudioBackend::StreamRecord> record)
      : backend_(std::move(backend)), record_(std::move(record)) {}
  ~FakeStream() override;
  common::Outcome play() override;
  common::Outcome pause() override;

 private:
  std::shared_ptr<FakeAudioBackend> backend_;
  std::shared_ptr<FakeAudioBackend::StreamRecord> record_;
};

}  // namespace

void FakeAudioBackend::add_capture(const std::string& key, StreamConfig config,
                                   std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  // Without a given name the key doubles as the display name; only hide_name leaves a device with
  // none.
  devices_.push_back(Device{key, true, config, name ? name : std::optional<std::string>(key)});
}

void FakeAudioBackend::add_render(const std::string& key, StreamConfig config) {
  std::lock_guard lock(mutex_);
  devices_.push_back(Device{key, false, config, key});
}

// Streams already open on the device are untouched and can still be driven. A default that names
// the key stays set, but its lookup then finds nothing.
void FakeAudioBackend::remove_device(const std::string& key) {
  std::lock_guard lock(mutex_);
  std::erase_if(devices_, [&](const Device& d) { return d.key == key; });
}

void FakeAudioBackend::set_default_capture(std::optional<std::string> key) {
  std::lock_guard lock(mutex_);
  default_capture_ = std::move(key);
}

void FakeAudioBackend::set_default_render(std::optional<std::string> key) {
  std::lock_guard lock(mutex_);
  default_render_ = std::move(key);
}

void FakeAudioBackend::hide_name(const std::string& key) {
  std::lock_guard lock(mutex_);
  for (Device& d : devices_) {
    if (d.key == key) d.name.reset();
  }
}

void FakeAudioBackend::fail_listing(bool fail) {
  std::lock_guard lock(mutex_);
  fail_listing_ = fail;
}

// Cues queue per key and kind of call, and each is used once: two failures cued for open make the
// first two opens fail and let the third through. Capture and render devices with the same key
// share a queue.
void FakeAudioBackend::cue(const std::string& key, Call call, Cue cue) {
  std::lock_guard lock(mutex_);
  cues_[{key, call}].push_back(std::move(cue));
}

void FakeAudioBackend::release() {
  std::lock_guard lock(mutex_);
  // Frees all calls blocked at this moment, since each waits for the counter to leave the value it
  // saw. A release made before a call blocks does nothing for that call.
  ++release_epoch_;
  changed_.notify_all();
}

bool FakeAudioBackend::wait_blocked(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return blocked_ > 0; });
}

bool FakeAudioBackend::wait_render_lookups(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return render_lookups_ >= count; });
}

// The caller must hold mutex_ through `lock`. A blocking cue gives the mutex up while it waits, so
// the test can go on using the backend, and devices may have changed on return; callers therefore
// look them up after this call, not before.
std::optional<std::string> FakeAudioBackend::take_cue(std::unique_lock<std::mutex>& lock,
                                                      const std::string& key, Call call) {
  auto found = cues_.find({key, call});
  if (found == cues_.end() || found->second.empty()) return std::nullopt;
  Cue cue = found->second.front();
  // Removed before any waiting, so a second call arriving meanwhile takes the next cue and not
  // this one.
  found->second.pop_front();
  if (cue.kind == Cue::Kind::fail) return cue.text;
  ++blocked_;
  changed_.notify_all();
  // Read while the mutex is still held. A test woken by wait_blocked can't call release until the
  // wait below lets the mutex go, so that release is sure to change the counter from the value
  // saved here.
  std::uint64_t epoch = release_epoch_;
  changed_.wait(lock, [&] { return release_epoch_ != epoch; });
  --blocked_;
  return std::nullopt;
}

std::shared_ptr<FakeAudioBackend::StreamRecord> FakeAudioBackend::newest_live(
    const std::string& key) {
  std::lock_guard lock(mutex_);
  // Searches from the back because reopening a device appends a new record behind the old ones.
  for (auto it = streams_.rbegin(); it != streams_.rend(); ++it) {
    if ((*it)->key == key && !(*it)->closed) return *it;
  }
  return nullptr;
}

bool FakeAudioBackend::deliver(const std::string& key, const void* data, std::size_t samples,
                               std::chrono::nanoseconds delay) {
  auto record = newest_live(key);
  if (!record || !record->capture) return false;
  // Held for the whole callback so that the stream can't finish closing under it. The callback
  // must not destroy its own stream, as the destructor takes this same non-recursive mutex.
  std::lock_guard callback(record->callback_mutex);
  {
    std::lock_guard lock(mutex_);
    // Checked again because the stream may have closed between the lookup and taking the callback
    // mutex. The backend's mutex is released before the callback runs, which leaves the callback
    // free to call the backend.
    if (record->closed || !record->playing) return false;
  }
  record->on_capture(audio::CaptureBuffer{data, samples, delay});
  return true;
}

// Works for both directions and for a paused stream too, as only closing rules it out. The record
// stays open afterwards until its owner destroys the stream.
bool FakeAudioBackend::fail_stream(const std::string& key, AudioError error) {
  auto record = newest_live(key);
  if (!record) return false;
  std::lock_guard callback(record->callback_mutex);
  {
    std::lock_guard lock(mutex_);
    if (record->closed) return false;
  }
  record->on_error(error);
  return true;
}

bool FakeAudioBackend::render(const std::string& key, float* buffer, std::size_t samples) {
  auto record = newest_live(key);
  if (!record || record->capture) return false;
  std::lock_guard callback(record->callback_mutex);
  {
    std::lock_guard lock(mutex_);
    // On false the caller's buffer has not been written to.
    if (record->closed || !record->playing) return false;
  }
  record->on_render(buffer, samples);
  return true;
}

bool FakeAudioBackend::playing(const std::string& key) {
  auto record = newest_live(key);
  std::lock_guard lock(mutex_);
  return record && record->playing;
}

int FakeAudioBackend::live_streams(const std::string& key) {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(streams_.begin(), streams_.end(), [&](const auto& r) {
    return r->key == key && !r->closed;
  }));
}

std::uint16_t FakeAudioBackend::stream_channels(const std::string& key) {
  auto record = newest_live(key);
  return record ? record->config.channels : 0;
}

std::vector<std::string> FakeAudioBackend::log() {
  std::lock_guard lock(mutex_);
  return log_;
}

void FakeAudioBackend::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

bool FakeAudioBackend::wait_log(const std::string& entry, int count,
                                std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit,
                           [&] { return std::count(log_.begin(), log_.end(), entry) >= count; });
}

std::optional<AudioDevice> FakeAudioBackend::device_locked(const std::string& key, bool capture) {
  for (const Device& d : devices_) {
    if (d.key == key && d.capture == capture) {
      return AudioDevice{d.key, std::string(kPrefix) + d.key, d.name};
    }
  }
  return std::nullopt;
}

common::Result<std::vector<AudioDevice>> FakeAudioBackend::capture_devices() {
  std::lock_guard lock(mutex_);
  if (fail_listing_) return common::fail("listing failed");
  std::vector<AudioDevice> list;
  for (const Device& d : devices_) {
    if (d.capture) list.push_back(AudioDevice{d.key, std::string(kPrefix) + d.key, d.name});
  }
  return list;
}

std::optional<AudioDevice> FakeAudioBackend::capture_device_by_id(const std::string& id) {
  // A search limited to position 0 is a starts-with test, so an id with the prefix further in is
  // refused.
  if (id.rfind(kPrefix, 0) != 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  return device_locked(id.substr(kPrefix.size()), true);
}

std::optional<AudioDevice> FakeAudioBackend::default_capture_device() {
  std::lock_guard lock(mutex_);
  if (!default_capture_) return std::nullopt;
  return device_locked(*default_capture_, true);
}

std::optional<AudioDevice> FakeAudioBackend::default_render_device() {
  std::lock_guard lock(mutex_);
  // Counted before the default is checked, so lookups that find no device also satisfy
  // wait_render_lookups.
  ++render_lookups_;
  changed_.notify_all();
  if (!default_render_) return std::nullopt;
  return device_locked(*default_render_, false);
}

common::Result<StreamConfig> FakeAudioBackend::default_capture_config(const AudioDevice& device) {
  std::unique_lock lock(mutex_);
  if (auto text = take_cue(lock, device.key, Call::config)) {
    return common::fail(*text);
  }
  // Logged once the cue has passed: a failed call leaves no entry and a blocked one appears only
  // after release. A missing device is still logged, since it is looked up below.
  log_.push_back("config " + device.key);
  changed_.notify_all();
  for (const Device& d : devices_) {
    if (d.key == device.key && d.capture) return d.config;
  }
  return common::fail("device gone");
}

common::Result<StreamConfig> FakeAudioBackend::default_render_config(const AudioDevice& device) {
  std::unique_lock lock(mutex_);
  if (auto text = take_cue(lock, device.key, Call::config)) {
    return common::fail(*text);
  }
  for (const Device& d : devices_) {
    if (d.key == device.key && !d.capture) return d.config;
  }
  return common::fail("device gone");
}

common::Result<AudioStreamPtr> FakeAudioBackend::open_stream(const std::string& key, bool capture,
                                                             StreamConfig config,
                                                             audio::CaptureCallback on_capture,
                                                             audio::RenderCallback on_render,
                                                             audio::ErrorCallback on_error) {
  auto record = std::make_shared<StreamRecord>();
  {
    std::unique_lock lock(mutex_);
    if (auto text = take_cue(lock, key, Call::open)) {
      return common::fail(*text);
    }
    // Comes after the cue, so a device removed while the open was blocked is reported as gone.
    // Neither failure leaves a record or a log entry.
    if (!device_locked(key, capture)) return common::fail("device gone");
    record->key = key;
    record->capture = capture;
    record->config = config;
    record->on_capture = std::move(on_capture);
    record->on_render = std::move(on_render);
    record->on_error = std::move(on_error);
    streams_.push_back(record);
    log_.push_back("open " + key);
    changed_.notify_all();
  }
  // shared_from_this requires that a shared_ptr owns the backend. The new stream is not playing
  // yet, so deliver and render return false until play succeeds.
  return AudioStreamPtr(std::make_unique<FakeStream>(shared_from_this(), std::move(record)));
}

common::Result<AudioStreamPtr> FakeAudioBackend::open_capture_stream(
    const AudioDevice& device, const StreamConfig& config, audio::CaptureCallback on_data,
    audio::ErrorCallback on_error) {
  return open_stream(device.key, true, config, std::move(on_data), nullptr, std::move(on_error));
}

common::Result<AudioStreamPtr> FakeAudioBackend::open_render_stream(const AudioDevice& device,
                                                                    std::uint16_t channels,
                                                                    std::uint32_t sample_rate,
                                                                    audio::RenderCallback on_data,
                                                                    audio::ErrorCallback on_error) {
  StreamConfig config{channels, sample_rate, audio::SampleFormat::f32};
  return open_stream(device.key, false, config, nullptr, std::move(on_data), std::move(on_error));
}

// Only play consumes a cue; pause has no failing path. While play is blocked the record keeps its
// former state, and a failed play changes nothing.
common::Outcome FakeAudioBackend::set_playing(StreamRecord& record, bool play) {
  std::unique_lock lock(mutex_);
  if (play) {
    if (auto text = take_cue(lock, record.key, Call::play)) {
      return common::fail(*text);
    }
  }
  record.playing = play;
  log_.push_back((play ? "play " : "pause ") + record.key);
  changed_.notify_all();
  return {};
}

// Runs from the stream's destructor with the callback mutex held. After that no callback of the
// record can start, because the functions that run one check `closed` first.
void FakeAudioBackend::mark_closed(StreamRecord& record) {
  std::lock_guard lock(mutex_);
  record.closed = true;
  record.playing = false;
  log_.push_back("close " + record.key);
  changed_.notify_all();
}

namespace {

FakeStream::~FakeStream() {
  std::lock_guard callback(record_->callback_mutex);  // waits for a running callback
  backend_->mark_closed(*record_);
}

common::Outcome FakeStream::play() {
  return backend_->set_playing(*record_, true);
}

common::Outcome FakeStream::pause() {
  return backend_->set_playing(*record_, false);
}

}  // namespace

}  // namespace fake
