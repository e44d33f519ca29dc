#pragma once
// The recogniser of this backend: pocketsphinx with its small US-English model. Decoders are slow
// to load (about half a second and 100 MB each), so finished ones wait in a pool for the next
// utterance.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/recognizer.hpp"
#include "core/result.hpp"

struct ps_decoder_s;

namespace backend {

class SphinxRecognizer : public Recognizer, public std::enable_shared_from_this<SphinxRecognizer> {
 public:
  // Loads one decoder at once, so a missing model fails at start-up rather than at the first word.
  static Result<std::shared_ptr<SphinxRecognizer>> load(const std::string& modelFolder);
  ~SphinxRecognizer() override;
  std::unique_ptr<Utterance> start() override;

  ps_decoder_s* take();
  void give(ps_decoder_s* decoder);

 private:
  explicit SphinxRecognizer(std::string modelFolder) : folder_(std::move(modelFolder)) {}
  ps_decoder_s* make();
  std::string folder_;
  std::mutex lock_;
  std::vector<ps_decoder_s*> idle_;
};

}  // namespace backend
