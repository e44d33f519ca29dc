#include "recorder/report.hpp"

#include <cstdio>

namespace recorder {

void report_warning(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

// The warning hook writes the standard-error line itself until the crash-report client exists.
void report_recorder_problem(const std::string& text) {
  report_warning(text);
}

void log_recorder_error(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace recorder
