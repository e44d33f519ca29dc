// recognise_file <model folder> <file of 16-bit mono samples at 16 kHz> [--partials]
// Prints {"ms": <time from the first sample fed to the transcript, warm decoder>, "text": "..."}.
// With --partials the file is fed in 800-sample frames, as the client sends them, and the answer
// also holds "partials": [{"samples": <fed so far>, "text": <heard so far>, "ms": <the step's
// time>}] for each frame.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/sphinx.hpp"

namespace {

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool partials = argc == 4 && std::strcmp(argv[3], "--partials") == 0;
  if (argc != 3 && !partials) {
    std::fprintf(stderr, "usage: recognise_file <model folder> <raw samples> [--partials]\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  auto recognizer = backend::SphinxRecognizer::load(argv[1]);
  if (!recognizer) {
    std::fprintf(stderr, "%s\n", recognizer.error().c_str());
    return 1;
  }
  // One utterance first, so the timed one runs on a warm decoder as the backend's do.
  (*recognizer)->start()->finish();
  const auto start = std::chrono::steady_clock::now();
  auto utterance = (*recognizer)->start();
  nlohmann::json steps = nlohmann::json::array();
  if (partials) {
    const std::span all(samples);
    for (std::size_t at = 0; at < all.size(); at += 800) {
      const auto step = std::chrono::steady_clock::now();
      const auto frame = all.subspan(at, std::min<std::size_t>(800, all.size() - at));
      utterance->feed(frame);
      std::string text = utterance->heard().text;
      steps.push_back(
          {{"samples", at + frame.size()}, {"text", std::move(text)}, {"ms", since(step)}});
    }
  } else {
    utterance->feed(samples);
  }
  const std::string text = utterance->finish().text;
  nlohmann::json out = {{"ms", since(start)}, {"text", text}};
  if (partials) out["partials"] = std::move(steps);
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
