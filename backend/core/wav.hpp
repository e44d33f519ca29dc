#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace backend {

// A WAV file of 16-bit mono samples.
std::string encodeWav(std::span<const std::int16_t> samples, int sampleRate);

}  // namespace backend
