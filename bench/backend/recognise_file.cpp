// recognise_file <model folder> <file of 16-bit mono samples at 16 kHz>
// Prints {"ms": <time from the first sample fed to the transcript, warm decoder>, "text": "..."}.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/sphinx.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: recognise_file <model folder> <raw samples>\n");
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
  utterance->feed(samples);
  const std::string text = utterance->finish().text;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s\n", nlohmann::json{{"ms", ms}, {"text", text}}.dump().c_str());
  return 0;
}
