#include "app/network_plugins.hpp"

#include <memory>

#include "manifest/manifest.hpp"
#include "shell/args.hpp"
#include "shell/net/http.hpp"
#include "shell/net/plugin_commands.hpp"
#include "shell/runtime.hpp"

namespace app {

namespace {

// Sends and cancels only queue work, so they run at once: that keeps a page's messages in the
// order it sent them. Opening a socket, and a fetch's head and body, wait on the network.
bool waits_on_network(std::string_view name) {
  return name == "plugin:websocket|connect" || name == "plugin:http|fetch_send" ||
         name == "plugin:http|fetch_read_body";
}

}  // namespace

bool run_network_plugin(shell::CommandCall& call) {
  auto owned = std::make_shared<shell::CommandCall>(std::move(call));
  auto run = [owned] {
    static const shell::Json kNoArgs = shell::Json::object();
    static const shell::Bytes kNoBody;
    const shell::Json* json = owned->json();
    const shell::Bytes* bytes = owned->bytes();
    shell::net::NetworkCall net{owned->name, json ? *json : kNoArgs, bytes ? *bytes : kNoBody,
                                owned->headers,
                                [owned](const shell::Json& reference) -> shell::UiChannelPtr {
                                  auto id = shell::read_channel_id(&reference);
                                  if (!id.value || !owned->open_channel) return nullptr;
                                  return owned->open_channel(*id.value);
                                }};
    owned->reply.answer(shell::net::run_network_command(net));
  };
  if (waits_on_network(owned->name))
    shell::spawn_blocking_task(std::move(run));
  else
    run();
  return true;
}

void install_network_scope() {
  shell::net::http_set_scope([](std::string_view url) { return manifest::http_url_allowed(url); });
}

}  // namespace app
