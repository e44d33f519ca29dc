// The HTTP and WebSocket components, as the shell's "websocket" and "http" command groups.
#pragma once

#include "shell/command.hpp"

namespace app {

// Answers one "plugin:websocket|…" or "plugin:http|…" call. The work waits on the network, so it
// runs on a blocking task and answers from there.
bool run_network_plugin(shell::CommandCall& call);

// Restricts the HTTP component to the granted scope.
void install_network_scope();

}  // namespace app
