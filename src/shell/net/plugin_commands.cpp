#include "shell/net/plugin_commands.hpp"

#include <charconv>

#include "common/base64.hpp"
#include "shell/net/http.hpp"
#include "shell/net/websocket.hpp"

namespace shell::net {
namespace {

std::optional<std::uint64_t> number_arg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key)) return std::nullopt;
  const auto& v = args.at(key);
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
    return std::nullopt;
  return v.get<std::uint64_t>();
}

std::optional<std::uint64_t> number_header(const std::map<std::string, std::string>& headers,
                                           const char* name) {
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
  if (ec != std::errc() || end != it->second.data() + it->second.size()) return std::nullopt;
  return value;
}

void websocket_connect(const NetworkCall& call, const Answering& answer) {
  const auto& args = call.args;
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
    return answer(Answer::fail("invalid args `url` for command `connect`: expected a string"));
  if (!args.contains("onMessage"))
    return answer(Answer::fail("invalid args `onMessage` for command `connect`"));
  auto channel = call.channel(args["onMessage"]);
  if (!channel)
    return answer(Answer::fail("invalid args `onMessage` for command `connect`: not a channel"));
  WsOptions options;
  if (args.contains("config") && args["config"].is_object()) {
    const auto& config = args["config"];
    if (auto v = number_arg(config, "maxMessageSize")) options.max_message_size = *v;
    if (auto v = number_arg(config, "maxFrameSize")) options.max_frame_size = *v;
    if (config.contains("headers") && config["headers"].is_object()) {
      for (const auto& [name, value] : config["headers"].items())
        if (value.is_string()) options.headers.emplace_back(name, value.get<std::string>());
    }
  }
  ws_connect(
      args["url"].get<std::string>(), options,
      [channel](Bytes message) { channel->send(std::move(message)); },
      [answer](common::Result<std::uint64_t> opened) {
        answer(opened ? Answer::value(*opened) : Answer::fail(opened.error()));
      });
}

Answer websocket_send(const NetworkCall& call) {
  auto id = number_header(call.headers, "x-ws-id");
  auto kind_it = call.headers.find("x-ws-kind");
  if (!id || kind_it == call.headers.end())
    return Answer::fail("invalid args for command `send`: x-ws-id and x-ws-kind");
  static const std::map<std::string, WsKind, std::less<>> kinds{{"text", WsKind::text},
                                                                {"binary", WsKind::binary},
                                                                {"ping", WsKind::ping},
                                                                {"close", WsKind::close}};
  auto kind = kinds.find(kind_it->second);
  if (kind == kinds.end()) return Answer::fail("invalid message kind: " + kind_it->second);
  auto code = number_header(call.headers, "x-ws-close-code").value_or(1000);
  if (code > 0xffff) return Answer::fail("invalid close code");
  auto error = ws_send(*id, kind->second, call.body, static_cast<std::uint16_t>(code));
  return error.empty() ? Answer::value() : Answer::fail(error);
}

Answer http_fetch_command(const NetworkCall& call) {
  const auto& args = call.args;
  if (!args.is_object() || !args.contains("clientConfig") || !args["clientConfig"].is_object())
    return Answer::fail("invalid args `clientConfig` for command `fetch`");
  const auto& config = args["clientConfig"];
  HttpRequest request;
  if (!config.contains("url") || !config["url"].is_string())
    return Answer::fail("invalid args `clientConfig.url` for command `fetch`");
  request.url = config["url"].get<std::string>();
  if (config.contains("method") && config["method"].is_string())
    request.method = config["method"].get<std::string>();
  if (config.contains("headers") && config["headers"].is_array()) {
    for (const auto& pair : config["headers"]) {
      if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
        request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (config.contains("data") && config["data"].is_string()) {
    auto data = common::base64_decode(config["data"].get<std::string>());
    if (!data)
      return Answer::fail("invalid args `clientConfig.data` for command `fetch`: not base64");
    request.body = std::move(*data);
  }
  if (auto v = number_arg(config, "connectTimeout"))
    request.connect_timeout_ms = static_cast<long>(*v);
  if (auto v = number_arg(config, "maxRedirections"))
    request.max_redirections = static_cast<long>(std::min<std::uint64_t>(*v, 10));
  auto created = http_fetch(std::move(request));
  if (!created) return Answer::fail(created.error());
  return Answer::value(*created);
}

void http_with_rid(const NetworkCall& call, std::string_view name, const Answering& answer) {
  auto rid = number_arg(call.args, "rid");
  if (!rid)
    return answer(Answer::fail("invalid args `rid` for command `" + std::string(name) + "`"));
  if (name == "fetch_send") {
    return http_send(*rid, [answer, rid = *rid](common::Result<HttpHead> head) {
      if (!head) return answer(Answer::fail(head.error()));
      OrderedJson headers = OrderedJson::array();
      for (const auto& [k, v] : head->headers) headers.push_back({k, v});
      answer(Answer::value({{"status", head->status},
                            {"statusText", head->status_text},
                            {"url", head->url},
                            {"headers", std::move(headers)},
                            {"rid", rid}}));
    });
  }
  if (name == "fetch_read_body") {
    return http_read_body(*rid, [answer](HttpChunk chunk) {
      if (!chunk.error.empty()) return answer(Answer::fail(chunk.error));
      if (chunk.end && chunk.data.empty()) return answer(Answer::value(nullptr));
      answer(Answer::raw(std::move(chunk.data)));
    });
  }
  if (name == "fetch_cancel")
    http_cancel(*rid);
  else
    http_cancel_body(*rid);
  answer(Answer::value());
}

}  // namespace

bool is_network_command(std::string_view command) {
  return command.starts_with("plugin:websocket|") || command.starts_with("plugin:http|");
}

void run_network_command(const NetworkCall& call, const Answering& answer) {
  auto bar = call.command.find('|');
  auto name = bar == std::string_view::npos ? std::string_view{} : call.command.substr(bar + 1);
  if (call.command.starts_with("plugin:websocket|")) {
    if (name == "connect") return websocket_connect(call, answer);
    if (name == "send") return answer(websocket_send(call));
  } else if (call.command.starts_with("plugin:http|")) {
    if (name == "fetch") return answer(http_fetch_command(call));
    if (name == "fetch_send" || name == "fetch_read_body" || name == "fetch_cancel" ||
        name == "fetch_cancel_body")
      return http_with_rid(call, name, answer);
  }
  answer(Answer::fail("command " + std::string(call.command) + " not found"));
}

}  // namespace shell::net
