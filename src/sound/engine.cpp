/*
 * Plays queued sounds from one thread that owns the render stream. A request travels through the
 * channel to that thread, is synthesized there and joins the shared voice list, from which the
 * stream's callback mixes it. The callback reports trouble only by setting a flag, which the
 * thread reads when the next request arrives. The thread blocks while idle and polls while
 * something plays, so that it can pause the stream once the list is empty.
 */
#include "sound/engine.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace sound {
namespace {

struct SoundOutput {
  audio::AudioStreamPtr stream;
  std::optional<std::string> device_id;
  double sample_rate = 0;
};

SoundOutput open_sound_output(audio::AudioBackend& backend,
                              const std::shared_ptr<SoundShared>& shared) {
  SoundOutput output;
  auto device = backend.default_render_device();
  if (!device) return output;
  auto config = backend.default_render_config(*device);
  if (!config.ok()) return output;

  std::vector<Voice> dropped;  // freed outside the lock the render callback takes
  {
    std::lock_guard lock(shared->voices_mutex);
    dropped.swap(shared->voices);
  }
  // Cleared before the new stream opens, so that an error the new stream reports at once is not
  // wiped out.
  shared->output_failed = false;

  std::size_t channels = std::max<std::size_t>(config.value().channels, 1);
  auto stream = backend.open_render_stream(
      *device, config.value().channels, config.value().sample_rate,
      [shared, channels](float* buffer, std::size_t samples) {
        std::lock_guard lock(shared->voices_mutex);
        mix_voices(shared->voices, buffer, samples, channels);
      },
      [shared](const audio::AudioError& error) {
        // An xrun leaves the stream in use; any other kind makes the next request reopen the
        // output.
        if (error.kind != audio::AudioError::Kind::xrun) shared->output_failed = true;
      });
  // The result then holds no stream, which the next request takes as a reason to try again.
  if (!stream.ok()) return output;
  (void)stream.value()->pause();  // it plays only while a sound does; an error here changes nothing
  output.stream = std::move(stream.value());
  output.device_id = device->id;
  output.sample_rate = static_cast<double>(config.value().sample_rate);
  return output;
}

void sound_thread(std::shared_ptr<audio::AudioBackend> backend, std::shared_ptr<SoundShared> shared,
                  common::ChannelReceiver<SoundRequest> requests, std::chrono::milliseconds poll) {
  SoundOutput output = open_sound_output(*backend, shared);
  bool polling = false;
  while (true) {
    std::optional<SoundRequest> request;
    if (polling) {
      auto status = requests.recv_until(std::chrono::steady_clock::now() + poll, request);
      if (status == common::RecvStatus::disconnected) break;
      if (status == common::RecvStatus::timeout) {
        bool silent = false;
        {
          std::lock_guard lock(shared->voices_mutex);
          // The callback drops voices that have played out, so an empty list means that nothing is
          // left to mix.
          silent = shared->voices.empty();
        }
        if (silent) {
          if (output.stream) (void)output.stream->pause();
          polling = false;
        }
        continue;
      }
    } else {
      request = requests.recv();
      if (!request) break;
    }

    auto current = backend->default_render_device();
    std::optional<std::string> current_id = current ? current->id : std::nullopt;
    if (shared->output_failed || !output.stream || current_id != output.device_id) {
      // Let go before the reopening; otherwise the old stream would be held until the new one had
      // opened, both drawing on the same voices.
      output.stream.reset();
      output = open_sound_output(*backend, shared);
      if (!output.stream) continue;  // no output: the sound is dropped
    }

    // Synthesized before taking the lock that the render callback needs.
    Voice voice{synthesize_voice(request->tones, request->style, output.sample_rate), 0};
    {
      std::lock_guard lock(shared->voices_mutex);
      shared->voices.push_back(std::move(voice));
    }
    polling = output.stream->play().ok();
  }
  output.stream.reset();
}

}  // namespace

SoundEngine::SoundEngine(std::shared_ptr<audio::AudioBackend> backend,
                         std::chrono::milliseconds poll)
    : shared_(std::make_shared<SoundShared>()) {
  auto [sender, receiver] = common::make_channel<SoundRequest>();
  requests_ = std::move(sender);
  thread_ = std::thread(sound_thread, std::move(backend), shared_, std::move(receiver), poll);
}

SoundEngine::~SoundEngine() {
  // Must come before the join, which would otherwise wait forever for a thread blocked on the
  // channel.
  requests_ = {};  // the thread sees every sender gone, closes the output and ends
  thread_.join();
}

void SoundEngine::request(SoundRequest request) {
  requests_.send(std::move(request));
}

}  // namespace sound
