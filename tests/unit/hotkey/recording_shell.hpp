// The hot-key tests record emitted events through the shared recording shell.
#pragma once

#include "support/recording_shell.hpp"

namespace hotkey_test {
using RecordingShell = testsupport::RecordingShell;
}  // namespace hotkey_test
