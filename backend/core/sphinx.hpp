#pragma once
// The recogniser of this backend: pocketsphinx with its small US-English model. Decoders are slow
// to load (about a second and 100 MB each), so finished ones wait in a pool for the next
// utterance. Every utterance starts from the state a fresh decoder has, so the same audio gives the
// same text whatever was recognised before.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/recognizer.hpp"
#include "core/result.hpp"

namespace backend {

class SphinxRecognizer : public Recognizer, public std::enable_shared_from_this<SphinxRecognizer> {
 public:
  struct Decoder;

  // Loads one decoder at once, so a missing model fails while loading rather than at the first
  // word. `progress` hears the share of the model's files read so far; the end is the answer.
  static Result<std::shared_ptr<SphinxRecognizer>> load(
      const std::string& modelFolder, const std::function<void(double)>& progress = {});
  ~SphinxRecognizer() override;
  std::unique_ptr<Utterance> start() override;

  std::unique_ptr<Decoder> take();
  void give(std::unique_ptr<Decoder> decoder);

 private:
  explicit SphinxRecognizer(std::string modelFolder);
  Result<std::unique_ptr<Decoder>> make(const std::function<void(double)>& progress);
  std::string folder_;
  std::mutex lock_;
  std::vector<std::unique_ptr<Decoder>> idle_;
};

}  // namespace backend
