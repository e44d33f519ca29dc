// Helpers shared by the recorder's tests: a page channel that keeps what it is sent, and frame
// decoding.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "shell/api.hpp"

namespace recorder_test {

// Decodes channel messages back into levels and samples and supplies the signal maths to judge
// them. RecordingChannel stores raw messages under a mutex, and decode_frame turns them into Frame
// values when a test asks. sine makes a tone, tone_amplitude measures one, and eventually polls
// for a result that arrives later.
struct Frame {
  float level;
  std::vector<float> samples;
};

// A message is one native float for the level, then packed float samples, so its size must be 4
// plus a multiple of 4: 3204 bytes give 800 samples.
inline Frame decode_frame(const shell::Bytes& bytes) {
  Frame frame{};
  std::memcpy(&frame.level, bytes.data(), 4);
  frame.samples.resize((bytes.size() - 4) / 4);
  std::memcpy(frame.samples.data(), bytes.data() + 4, bytes.size() - 4);
  return frame;
}

class RecordingChannel : public shell::UiChannel {
 public:
  bool send(shell::Bytes message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    return true;
  }
  std::vector<Frame> frames() {
    std::lock_guard lock(mutex_);
    std::vector<Frame> list;
    for (const auto& m : messages_) list.push_back(decode_frame(m));
    return list;
  }
  std::vector<shell::Bytes> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Takes no lock itself, because frames() does and the mutex is not recursive.
  std::size_t total_samples() {
    std::size_t total = 0;
    for (const Frame& f : frames()) total += f.samples.size();
    return total;
  }

 private:
  std::mutex mutex_;
  std::vector<shell::Bytes> messages_;
};

inline std::vector<float> sine(double frequency, double amplitude, double rate, std::size_t count,
                               double phase = 0) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<float>(
        amplitude *
        std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate + phase));
  }
  return samples;
}

// Amplitude of the component at `frequency` in `samples` (a least-squares fit of sin and cos).
inline double tone_amplitude(const std::vector<float>& samples, double frequency, double rate,
                             std::size_t from = 0) {
  // The fit is exact over whole periods: a sine of amplitude 0.5 over 800 samples gives s = 200, c
  // = 0 and 2 * 200 / 800 = 0.5. With from at or past the end, n stays 0 and the result is NaN.
  double s = 0, c = 0;
  std::size_t n = 0;
  for (std::size_t i = from; i < samples.size(); ++i, ++n) {
    double w = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
    s += samples[i] * std::sin(w);
    c += samples[i] * std::cos(w);
  }
  return 2 * std::sqrt(s * s + c * c) / static_cast<double>(n);
}

// The condition is tested before the deadline, so it runs at least once even with a zero limit.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace recorder_test
