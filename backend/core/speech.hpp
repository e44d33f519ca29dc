#pragma once
#include <string>

#include "core/result.hpp"

namespace backend {

// WAV audio of the text spoken by espeak-ng. The text goes to the synthesiser's standard input,
// never on its command line, so no text can become an option. Blocks: run it on a worker.
Result<std::string> speak(const std::string& text);

}  // namespace backend
