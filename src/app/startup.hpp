// The process entry and start-up: crash-report client, application builder, manifest, UI loop, and
// the set-up hook that runs once "main" exists.
#pragma once

#include <optional>
#include <string>

#include "app/build_settings.hpp"
#include "app/services.hpp"
#include "shell/api.hpp"

namespace app {

// The process entry: calls `run` and nothing else.
int binary_main(int argc, char** argv, const BuildSettings& build);

// Starts the program and runs its UI loop; comes back only to end the process.
int run(int argc, char** argv, const BuildSettings& build);

// The set-up hook; a failure ends start-up.
common::Outcome setup_app(Services& services, const shell::ShellHandlePtr& app);

}  // namespace app
