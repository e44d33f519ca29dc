// A scriptable audio backend for tests: devices with any format, failures and blocking calls on
// cue, and streams whose callbacks the test drives itself. Ids read "fake:" and the device's key.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_backend.hpp"

namespace fake {

enum class Call { config, open, play };

struct Cue {
  enum class Kind { fail, block };
  Kind kind = Kind::fail;
  std::string text;  // for fail
};

class FakeAudioBackend : public audio::AudioBackend,
                         public std::enable_shared_from_this<FakeAudioBackend> {
 public:
  struct StreamRecord;

  // Devices.
  void add_capture(const std::string& key, audio::StreamConfig config,
                   std::optional<std::string> name = std::nullopt);
  void add_render(const std::string& key, audio::StreamConfig config);
  void remove_device(const std::string& key);
  void set_default_capture(std::optional<std::string> key);
  void set_default_render(std::optional<std::string> key);
  void hide_name(const std::string& key);  // its display name cannot be read
  void fail_listing(bool fail);

  // The next call of that kind for the device fails or blocks until `release`.
  void cue(const std::string& key, Call call, Cue cue);
  void release();
  // Waits until some call is blocked on a cue.
  bool wait_blocked(std::chrono::milliseconds limit = std::chrono::seconds(5));

  // Streams. Each acts on the newest live stream of the device.
  bool deliver(const std::string& key, const void* data, std::size_t samples,
               std::chrono::nanoseconds delay = {});
  bool fail_stream(const std::string& key, audio::AudioError error);
  // Pulls one buffer from a playing render stream; false when none plays.
  bool render(const std::string& key, float* buffer, std::size_t samples);
  bool playing(const std::string& key);
  int live_streams(const std::string& key);
  std::uint16_t stream_channels(const std::string& key);

  // Waits until the default render device has been asked for at least `count` times in all.
  bool wait_render_lookups(int count, std::chrono::milliseconds limit = std::chrono::seconds(5));

  // "open k", "play k", "pause k", "close k", in order.
  std::vector<std::string> log();
  void clear_log();
  bool wait_log(const std::string& entry, int count = 1,
                std::chrono::milliseconds limit = std::chrono::seconds(5));

  // audio::AudioBackend
  common::Result<std::vector<audio::AudioDevice>> capture_devices() override;
  std::optional<audio::AudioDevice> capture_device_by_id(const std::string& id) override;
  std::optional<audio::AudioDevice> default_capture_device() override;
  common::Result<audio::StreamConfig> default_capture_config(
      const audio::AudioDevice& device) override;
  common::Result<audio::AudioStreamPtr> open_capture_stream(const audio::AudioDevice& device,
                                                            const audio::StreamConfig& config,
                                                            audio::CaptureCallback on_data,
                                                            audio::ErrorCallback on_error) override;
  std::optional<audio::AudioDevice> default_render_device() override;
  common::Result<audio::StreamConfig> default_render_config(
      const audio::AudioDevice& device) override;
  common::Result<audio::AudioStreamPtr> open_render_stream(const audio::AudioDevice& device,
                                                           std::uint16_t channels,
                                                           std::uint32_t sample_rate,
                                                           audio::RenderCallback on_data,
                                                           audio::ErrorCallback on_error) override;

  // Used by the streams.
  common::Outcome set_playing(StreamRecord& record, bool play);
  void mark_closed(StreamRecord& record);

 private:
  struct Device {
    std::string key;
    bool capture = true;
    audio::StreamConfig config;
    std::optional<std::string> name;
  };

  std::optional<audio::AudioDevice> device_locked(const std::string& key, bool capture);
  // Applies a pending cue for the call; returns the failure text if it fails.
  std::optional<std::string> take_cue(std::unique_lock<std::mutex>& lock, const std::string& key,
                                      Call call);
  std::shared_ptr<StreamRecord> newest_live(const std::string& key);
  common::Result<audio::AudioStreamPtr> open_stream(const std::string& key, bool capture,
                                                    audio::StreamConfig config,
                                                    audio::CaptureCallback on_capture,
                                                    audio::RenderCallback on_render,
                                                    audio::ErrorCallback on_error);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Device> devices_;
  std::optional<std::string> default_capture_;
  std::optional<std::string> default_render_;
  bool fail_listing_ = false;
  std::map<std::pair<std::string, Call>, std::deque<Cue>> cues_;
  std::uint64_t release_epoch_ = 0;
  int blocked_ = 0;
  std::vector<std::shared_ptr<StreamRecord>> streams_;
  std::vector<std::string> log_;
  int render_lookups_ = 0;
};

}  // namespace fake
