/*
 * Passes a shell command on to the network component and sets the URL rule of its HTTP side. The
 * call moves into shared ownership: the channel opener and the reply callback both hold it, so it
 * stays alive while either does.
 */
#include "app/network_plugins.hpp"

#include <memory>

#include "manifest/manifest.hpp"
#include "shell/args.hpp"
#include "shell/net/http.hpp"
#include "shell/net/plugin_commands.hpp"

namespace app {

// The caller's object is moved from here and must not be used to answer afterwards.
bool run_network_plugin(shell::CommandCall& call) {
  // The call lives until its answer, which may come later from the network's own threads.
  auto owned = std::make_shared<shell::CommandCall>(std::move(call));
  // Used when a call carries no JSON or no bytes; being static, they outlast a late answer.
  static const shell::Json kNoArgs = shell::Json::object();
  static const shell::Bytes kNoBody;
  const shell::Json* json = owned->json();
  const shell::Bytes* bytes = owned->bytes();
  shell::net::NetworkCall net{owned->name, json ? *json : kNoArgs, bytes ? *bytes : kNoBody,
                              owned->headers,
                              [owned](const shell::Json& reference) -> shell::UiChannelPtr {
                                // An unreadable channel id, or a call that cannot open channels,
                                // gives null.
                                auto id = shell::read_channel_id(&reference);
                                if (!id.value || !owned->open_channel) return nullptr;
                                return owned->open_channel(*id.value);
                              }};
  shell::net::run_network_command(
      net, [owned](shell::Answer answer) { owned->reply.answer(std::move(answer)); });
  return true;
}

void install_network_scope() {
  shell::net::http_set_scope([](std::string_view url) { return manifest::http_url_allowed(url); });
}

}  // namespace app
