#include "core/sphinx.hpp"

#include <pocketsphinx.h>

namespace backend {
namespace {

class SphinxUtterance : public Utterance {
 public:
  SphinxUtterance(std::shared_ptr<SphinxRecognizer> owner, ps_decoder_t* decoder)
      : owner_(std::move(owner)), decoder_(decoder) {
    ps_start_utt(decoder_);
  }
  ~SphinxUtterance() override {
    if (!finished_) ps_end_utt(decoder_);
    owner_->give(decoder_);
  }
  void feed(std::span<const std::int16_t> samples) override {
    if (!samples.empty()) ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE);
  }
  std::string finish() override {
    finished_ = true;
    ps_end_utt(decoder_);
    std::int32_t score = 0;
    const char* text = ps_get_hyp(decoder_, &score);
    return text ? text : "";
  }

 private:
  std::shared_ptr<SphinxRecognizer> owner_;
  ps_decoder_t* decoder_;
  bool finished_ = false;
};

}  // namespace

Result<std::shared_ptr<SphinxRecognizer>> SphinxRecognizer::load(const std::string& modelFolder) {
  std::shared_ptr<SphinxRecognizer> recognizer(new SphinxRecognizer(modelFolder));
  ps_decoder_t* first = recognizer->make();
  if (!first) return fail("cannot load the speech model from " + modelFolder);
  recognizer->give(first);
  return recognizer;
}

SphinxRecognizer::~SphinxRecognizer() {
  for (auto* d : idle_) ps_free(d);
}

ps_decoder_t* SphinxRecognizer::make() {
  const std::string hmm = folder_ + "/en-us", lm = folder_ + "/en-us.lm.bin",
                    dict = folder_ + "/cmudict-en-us.dict";
  // The flat second pass costs a third of a second at the end of each utterance for little gain;
  // without it the final is ready right after the last samples. A cap on the active models per
  // frame keeps the decoder well ahead of real time on a busy machine.
  cmd_ln_t* config =
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                  dict.c_str(), "-fwdflat", "no", "-bestpath", "yes", "-maxhmmpf", "3000",
                  "-pl_window", "10", "-logfn", "/dev/null", nullptr);
  if (!config) return nullptr;
  ps_decoder_t* decoder = ps_init(config);
  cmd_ln_free_r(config);
  return decoder;
}

ps_decoder_s* SphinxRecognizer::take() {
  {
    std::lock_guard guard(lock_);
    if (!idle_.empty()) {
      auto* d = idle_.back();
      idle_.pop_back();
      return d;
    }
  }
  return make();
}

void SphinxRecognizer::give(ps_decoder_s* decoder) {
  std::lock_guard guard(lock_);
  idle_.push_back(decoder);
}

std::unique_ptr<Utterance> SphinxRecognizer::start() {
  ps_decoder_t* decoder = take();
  if (!decoder) return SilentRecognizer().start();
  return std::make_unique<SphinxUtterance>(shared_from_this(), decoder);
}

}  // namespace backend
