/*
 * Both outlets take the same text, standard error first, so a problem is printed before the crash
 * reporter is called.
 */
#include "recorder/report.hpp"

#include <cstdio>

#include "shell/crash.hpp"

namespace recorder {

void report_warning(const std::string& text) {
  shell::report_message(shell::CrashLevel::warning, text);
}

void report_recorder_problem(const std::string& text) {
  log_recorder_error(text);
  report_warning(text);
}

void log_recorder_error(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace recorder
