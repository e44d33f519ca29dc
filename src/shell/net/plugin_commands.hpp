// The pages' entry to the network components: the bodies of the "plugin:websocket|…" and
// "plugin:http|…" commands, which the shell's table of built-in commands names.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/api.hpp"
#include "shell/net/http.hpp"
#include "shell/net/page_link.hpp"

namespace shell::net {

struct NetworkCall {
  std::string_view command;
  const Json& args;                                   // JSON arguments (empty object for raw calls)
  const Bytes& body;                                  // raw body, when the page sent one
  const std::map<std::string, std::string>& headers;  // request headers, lower-case names
  // Turns a channel reference from the arguments into the channel to the calling page.
  std::function<UiChannelPtr(const Json&)> channel;
  UrlScope scope;  // what the HTTP component may fetch
  // The calling page's link to the network thread, opened on first use; none: its channels.
  std::function<std::shared_ptr<PageLink>()> link = nullptr;
};

// Receives the command's one answer: at once, or later from the network thread.
using Answering = std::function<void(Answer)>;

// None of them waits on the network: what does (opening a socket, a fetch's head and body)
// answers through `answer` when it is done.
void websocket_connect(const NetworkCall& call, const Answering& answer);
void websocket_send(const NetworkCall& call, const Answering& answer);
void http_fetch_command(const NetworkCall& call, const Answering& answer);
void http_fetch_send(const NetworkCall& call, const Answering& answer);
void http_fetch_read_body(const NetworkCall& call, const Answering& answer);
void http_fetch_cancel(const NetworkCall& call, const Answering& answer);
void http_fetch_cancel_body(const NetworkCall& call, const Answering& answer);

}  // namespace shell::net
