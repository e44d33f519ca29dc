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

// Receives the command's one answer: at once, or later from the network thread or a transfer's.
using Answering = std::function<void(Answer)>;

// Runs one network command. It never waits on the network: what does (opening a socket, a
// fetch's head and body) answers through `answer` when it is done.
void run_network_command(const NetworkCall& call, const Answering& answer);

}  // namespace shell::net
