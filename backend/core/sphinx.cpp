#include "core/sphinx.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace backend {

struct SphinxRecognizer::Decoder {
  ps_decoder_t* ps = nullptr;
  // The cepstral-mean estimate of the freshly loaded decoder. The decoder updates its estimate
  // from every utterance it hears; each utterance starts again from this one.
  std::vector<mfcc_t> cepstralMean;
  ~Decoder() {
    if (ps) ps_free(ps);
  }
};

namespace {

// The recogniser takes audio in blocks of this many samples (50 ms), however it arrives: its
// estimate moves block by block, so the same audio in other pieces would give another text.
constexpr std::size_t kBlock = 800;
constexpr std::int64_t kBlockMs = 50;

std::uintmax_t sizeOf(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
      total += sizeOf(entry.path());
    }
    return total;
  }
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

class SphinxUtterance : public Utterance {
 public:
  SphinxUtterance(std::shared_ptr<SphinxRecognizer> owner,
                  std::unique_ptr<SphinxRecognizer::Decoder> decoder)
      : owner_(std::move(owner)), decoder_(std::move(decoder)) {
    ps_decoder_t* ps = decoder_->ps;
    // A new stream forgets the noise level of the last utterance; the estimate goes back to the
    // fresh decoder's.
    ps_start_stream(ps);
    cmn_live_set(ps_get_feat(ps)->cmn_struct, decoder_->cepstralMean.data());
    ps_start_utt(ps);
  }
  ~SphinxUtterance() override {
    if (!finished_) ps_end_utt(decoder_->ps);
    owner_->give(std::move(decoder_));
  }

  void feed(std::span<const std::int16_t> samples) override {
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    std::size_t used = 0;
    for (; pending_.size() - used >= kBlock; used += kBlock)
      process(pending_.data() + used, kBlock);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  }

  Hearing heard() override { return hearing(); }

  Hearing finish() override {
    if (!pending_.empty()) process(pending_.data(), pending_.size());
    pending_.clear();
    finished_ = true;
    ps_end_utt(decoder_->ps);
    return hearing();
  }

 private:
  void process(const std::int16_t* samples, std::size_t count) {
    ps_decoder_t* ps = decoder_->ps;
    ps_process_raw(ps, samples, count, FALSE, FALSE);
    audioMs_ += static_cast<std::int64_t>(count) * 1000 / 16000;
    // The recogniser skips most of a silence, so its frames do not keep time with the audio: note
    // how far the audio had come when each frame was made.
    const int frames = ps_get_n_frames(ps);
    if (clock_.empty() || frames > clock_.back().frames) clock_.push_back({frames, audioMs_});
    // The recogniser's own voice-activity detection tells speech from silence; a silence counts
    // as a pause once speech resumes after it.
    if (ps_get_in_speech(ps)) {
      if (spoke_ && silentMs_ > 0) pauses_.push_back({audioMs_, silentMs_});
      spoke_ = true;
      silentMs_ = 0;
    } else if (spoke_) {
      silentMs_ += count == kBlock ? kBlockMs : static_cast<std::int64_t>(count) * 1000 / 16000;
    }
  }

  Hearing hearing() {
    ps_decoder_t* ps = decoder_->ps;
    Hearing h;
    std::int32_t score = 0;
    const char* text = ps_get_hyp(ps, &score);
    h.text = text ? text : "";
    // Segments count frames from a point of their own: the first one starts the utterance.
    std::optional<int> base;
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
      int first = 0, last = 0;
      ps_seg_frames(seg, &first, &last);
      if (!base) base = first;
      std::string word = ps_seg_word(seg);
      // Silences, noises and sentence marks are bracketed; alternative pronunciations end "(2)".
      if (word.empty() || word[0] == '<' || word[0] == '[') continue;
      if (const auto paren = word.find('('); paren != std::string::npos) word.resize(paren);
      h.words.push_back({std::move(word), audioAt(first - *base), audioAt(last + 1 - *base)});
    }
    h.pauses = pauses_;
    h.silentMs = silentMs_;
    h.audioMs = audioMs_;
    return h;
  }

  // The audio time of a frame: the end of the block that made it. A stretch of speech is made
  // a little after it began (the recogniser holds its first frames back until it is sure), so a
  // word can seem up to a fifth of a second later than it was.
  std::int64_t audioAt(int frame) const {
    const auto made = std::upper_bound(clock_.begin(), clock_.end(), frame,
                                       [](int f, const Tick& t) { return f < t.frames; });
    return made == clock_.end() ? audioMs_ : made->audioMs;
  }

  struct Tick {
    int frames;            // frames made so far
    std::int64_t audioMs;  // audio taken by then
  };
  std::shared_ptr<SphinxRecognizer> owner_;
  std::unique_ptr<SphinxRecognizer::Decoder> decoder_;
  std::vector<Tick> clock_;
  std::vector<std::int16_t> pending_;
  std::vector<Pause> pauses_;
  std::int64_t audioMs_ = 0, silentMs_ = 0;
  bool spoke_ = false;
  bool finished_ = false;
};

}  // namespace

Result<std::shared_ptr<SphinxRecognizer>> SphinxRecognizer::load(
    const std::string& modelFolder, const std::function<void(double)>& progress) {
  std::shared_ptr<SphinxRecognizer> recognizer(new SphinxRecognizer(modelFolder));
  auto first = recognizer->make(progress);
  if (!first) return fail(first.error());
  recognizer->give(std::move(*first));
  return recognizer;
}

SphinxRecognizer::SphinxRecognizer(std::string modelFolder) : folder_(std::move(modelFolder)) {}

SphinxRecognizer::~SphinxRecognizer() = default;

Result<std::unique_ptr<SphinxRecognizer::Decoder>> SphinxRecognizer::make(
    const std::function<void(double)>& progress) {
  const std::string hmm = folder_ + "/en-us", lm = folder_ + "/en-us.lm.bin",
                    dict = folder_ + "/cmudict-en-us.dict";
  // Two steps, the acoustic model with the dictionary and then the language model, so that the
  // progress has something to tell; each counts by the size of its files. The end of the last
  // one is the recogniser being ready.
  const double first = static_cast<double>(sizeOf(hmm) + sizeOf(dict));
  const double total = first + static_cast<double>(sizeOf(lm));
  if (progress) progress(0);
  // The flat second pass costs a third of a second at the end of each utterance for little gain;
  // without it the final is ready right after the last samples. A cap on the active models per
  // frame keeps the decoder well ahead of real time on a busy machine.
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict",
                                 dict.c_str(), "-fwdflat", "no", "-bestpath", "yes", "-maxhmmpf",
                                 "3000", "-pl_window", "10", "-logfn", "/dev/null", nullptr);
  if (!config) return fail("cannot read the speech model's settings");
  auto decoder = std::make_unique<Decoder>();
  decoder->ps = ps_init(config);
  cmd_ln_free_r(config);
  if (!decoder->ps) return fail("cannot load the speech model from " + folder_);
  if (progress && total > 0) progress(first / total);
  if (ps_set_lm_file(decoder->ps, "words", lm.c_str()) != 0 ||
      ps_set_search(decoder->ps, "words") != 0) {
    return fail("cannot load the language model " + lm);
  }
  feat_t* features = ps_get_feat(decoder->ps);
  decoder->cepstralMean.resize(static_cast<std::size_t>(features->cmn_struct->veclen));
  cmn_live_get(features->cmn_struct, decoder->cepstralMean.data());
  return decoder;
}

std::unique_ptr<SphinxRecognizer::Decoder> SphinxRecognizer::take() {
  {
    std::lock_guard guard(lock_);
    if (!idle_.empty()) {
      auto d = std::move(idle_.back());
      idle_.pop_back();
      return d;
    }
  }
  auto made = make({});
  return made ? std::move(*made) : nullptr;
}

void SphinxRecognizer::give(std::unique_ptr<Decoder> decoder) {
  std::lock_guard guard(lock_);
  idle_.push_back(std::move(decoder));
}

std::unique_ptr<Utterance> SphinxRecognizer::start() {
  auto decoder = take();
  if (!decoder) return SilentRecognizer().start();
  return std::make_unique<SphinxUtterance>(shared_from_this(), std::move(decoder));
}

}  // namespace backend
