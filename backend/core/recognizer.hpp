#pragma once
// Speech recognition behind a small interface, so that a better recogniser can replace the one
// here. An utterance is fed samples as they arrive, asked what it has heard so far, and finished
// once; these calls may block for a while and run on a worker thread, never on the network thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace backend {

// A word as the recogniser placed it, in milliseconds of audio from the utterance's start.
struct HeardWord {
  std::string text;  // lower case
  std::int64_t startMs = 0, endMs = 0;
};

// A silence between two stretches of speech: when the speech resumed (in audio time) and how long
// the silence was.
struct Pause {
  std::int64_t atMs = 0, lengthMs = 0;
};

// What an utterance has heard: the transcript, its words (silences and noises left out), the
// pauses between its stretches of speech, the silence since the last speech (0 while speaking or
// before any), and how much audio the recogniser has taken.
struct Hearing {
  std::string text;
  std::vector<HeardWord> words;
  std::vector<Pause> pauses;
  std::int64_t silentMs = 0;
  std::int64_t audioMs = 0;
};

class Utterance {
 public:
  virtual ~Utterance() = default;
  virtual void feed(std::span<const std::int16_t> samples) = 0;  // mono, 16,000 per second
  virtual Hearing heard() = 0;                                   // so far, while it runs
  virtual Hearing finish() = 0;                                  // once, at the end
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  virtual std::unique_ptr<Utterance> start() = 0;
};

// Loads a recogniser, which may take seconds, reporting its progress (0 to 1) on the way. Runs on
// a worker thread.
using RecognizerLoader = std::function<Result<std::shared_ptr<Recognizer>>(
    const std::function<void(double progress)>& progress)>;

// Hears nothing: every utterance finishes empty. For runs that need no speech (fixed finals in
// tests).
class SilentRecognizer : public Recognizer {
 public:
  std::unique_ptr<Utterance> start() override;
};

}  // namespace backend
