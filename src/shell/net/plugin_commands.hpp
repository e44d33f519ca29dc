// The pages' entry to the network components: the "plugin:websocket|…" and "plugin:http|…"
// commands.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/api.hpp"

namespace shell::net {

struct NetworkCall {
  std::string_view command;
  const Json& args;                                   // JSON arguments (empty object for raw calls)
  const Bytes& body;                                  // raw body, when the page sent one
  const std::map<std::string, std::string>& headers;  // request headers, lower-case names
  // Turns a channel reference from the arguments into the channel to the calling page.
  std::function<UiChannelPtr(const Json&)> channel;
};

bool is_network_command(std::string_view command);

// Runs one network command to completion. Several of them wait on the network, so the shell calls
// this from a blocking task, never from the UI thread.
Answer run_network_command(const NetworkCall& call);

}  // namespace shell::net
