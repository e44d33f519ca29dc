// The HTTP and WebSocket components, as the shell's "websocket" and "http" command groups.
#pragma once

#include "shell/command.hpp"

namespace app {

// Answers one "plugin:websocket|…" or "plugin:http|…" call: at once, or, for what waits on the
// network, later from the network's own threads.
bool run_network_plugin(shell::CommandCall& call);

// Restricts the HTTP component to the granted scope.
void install_network_scope();

}  // namespace app
