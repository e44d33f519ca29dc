// Where the recorder's problems go.
#pragma once

#include <string>

namespace recorder {

// A warning for the crash-report client.
void report_warning(const std::string& text);

// A problem that is written to the standard error stream and sent as a crash-report warning.
void report_recorder_problem(const std::string& text);

// A line on the standard error stream only.
void log_recorder_error(const std::string& text);

}  // namespace recorder
