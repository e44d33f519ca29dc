/*
 * Builds a complete WAV file in memory, a 44-byte little-endian header followed by the samples.
 */
#include "core/wav.hpp"

namespace backend {
namespace {

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

}  // namespace

std::string encodeWav(std::span<const std::int16_t> samples, int sampleRate) {
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + dataBytes);
  out += "RIFF";
  // The bytes after this field: the header less its first 8, plus the data.
  put32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, static_cast<std::uint32_t>(sampleRate));
  // Bytes per second at two bytes a sample: 16000 Hz gives 32000.
  put32(out, static_cast<std::uint32_t>(sampleRate * 2));
  // Bytes per sample, then bits per sample.
  put16(out, 2);
  put16(out, 16);
  out += "data";
  put32(out, dataBytes);
  for (const std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
  return out;
}

}  // namespace backend
