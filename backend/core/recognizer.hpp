#pragma once
// Speech recognition behind a small interface, so that a better recogniser can replace the one
// here. An utterance is fed samples as they arrive and finished once; both calls may block for a
// while and run on a worker thread, never on the network thread.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace backend {

class Utterance {
 public:
  virtual ~Utterance() = default;
  virtual void feed(std::span<const std::int16_t> samples) = 0;  // mono, 16,000 per second
  virtual std::string finish() = 0;                              // the transcript, lower case
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  virtual std::unique_ptr<Utterance> start() = 0;
};

// Hears nothing: every utterance finishes empty. For runs that need no speech (fixed finals in
// tests).
class SilentRecognizer : public Recognizer {
 public:
  std::unique_ptr<Utterance> start() override;
};

}  // namespace backend
