/*
 * Turns the pages' WebSocket and HTTP commands into calls of the network components, and their
 * results into answers. Each command checks the arguments it requires and answers an error before
 * it starts anything. Opening a WebSocket answers an id that later sends carry in a header; a
 * fetch answers an id that the send, read and cancel commands take as `rid`. Callbacks passed to
 * the components capture copies of `answer` and the ids rather than the call, since they may run
 * on the network thread after the command has returned.
 */
#include "shell/net/plugin_commands.hpp"

#include <charconv>

#include "common/base64.hpp"
#include "shell/args.hpp"
#include "shell/command.hpp"
#include "shell/net/websocket.hpp"

namespace shell::net {
namespace {

// Answers null both for a missing key and for a value that is no object; otherwise the pointer
// leads into `object` and is valid only while that lives.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Answer invalid(const NetworkCall& call, std::string_view key, std::string_view reason) {
  return Answer::fail(invalid_argument_error(key, call.command, reason));
}

// A header that carries a non-negative number.
common::Result<std::uint64_t> number_header(const NetworkCall& call, const char* name) {
  auto it = call.headers.find(name);
  if (it == call.headers.end()) return common::fail("missing required header");
  std::uint64_t value = 0;
  // from_chars takes no minus sign or leading space here and stops at the first other character,
  // so "-1" and "" fail by `ec`, "12a" by `end`, and a number above 64 bits by `ec` as well.
  auto [end, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
  if (ec != std::errc() || end != it->second.data() + it->second.size())
    return common::fail("expected a non-negative integer, found " + it->second);
  return value;
}

}  // namespace

void websocket_connect(const NetworkCall& call, const Answering& answer) {
  auto url = read_text(member(call.args, "url"));
  if (!url) return answer(invalid(call, "url", url.error()));
  const Json* on_message = member(call.args, "onMessage");
  if (!on_message) return answer(invalid(call, "onMessage", "missing required key"));
  auto channel_id = read_channel_id(on_message);
  auto channel = channel_id ? call.channel(*on_message) : nullptr;
  if (!channel) return answer(invalid(call, "onMessage", "expected a channel of this page"));
  WsOptions options;
  // Settings that are missing or cannot be read keep their defaults instead of failing the
  // command; header values that are not strings are left out.
  if (const Json* config = member(call.args, "config"); config && config->is_object()) {
    if (auto v = read_u64(member(*config, "maxMessageSize"))) options.max_message_size = *v;
    if (auto v = read_u64(member(*config, "maxFrameSize"))) options.max_frame_size = *v;
    if (const Json* headers = member(*config, "headers"); headers && headers->is_object()) {
      for (const auto& [name, value] : headers->items())
        if (value.is_string()) options.headers.emplace_back(name, value.get<std::string>());
    }
  }
  // The connection's messages take the page's link when it has one: they need no UI thread.
  WsSink sink;
  auto link = call.link ? call.link() : nullptr;
  if (link) {
    // Must measure the queue the sink below fills, or reading would not pause for it; the count
    // covers the whole link, so one busy connection can hold back the page's others.
    options.undelivered = [link] { return link->queued_bytes(); };
    // The sink runs on the connection's strand, one message after the other.
    sink = [link, id = *channel_id, index = std::uint64_t{0}](Bytes message) mutable {
      // Each connection counts its own messages from 0, so they carry 0, 1, 2 and so on in the
      // order they were read.
      link->send(id, index++, message);
    };
  } else {
    options.undelivered = [channel] { return channel->undelivered_bytes(); };
    sink = [channel](Bytes message) { channel->send(std::move(message)); };
  }
  ws_connect(*url, options, std::move(sink), [answer, link](common::Result<std::uint64_t> opened) {
    // Tied to the link before the answer; if the page went away while the connection was opening,
    // the link has ended and this closes the connection at once.
    if (opened && link) link->end_with_page(*opened);
    answer(opened ? Answer::value(*opened) : Answer::fail(opened.error()));
  });
}

void websocket_send(const NetworkCall& call, const Answering& answer) {
  auto id = number_header(call, "x-ws-id");
  if (!id) return answer(invalid(call, "x-ws-id", id.error()));
  static const std::map<std::string, WsKind, std::less<>> kinds{{"text", WsKind::text},
                                                                {"binary", WsKind::binary},
                                                                {"ping", WsKind::ping},
                                                                {"close", WsKind::close}};
  auto kind_header = call.headers.find("x-ws-kind");
  if (kind_header == call.headers.end())
    return answer(invalid(call, "x-ws-kind", "missing required header"));
  auto kind = kinds.find(kind_header->second);
  if (kind == kinds.end()) {
    return answer(invalid(call, "x-ws-kind",
                          "expected text, binary, ping or close, found " + kind_header->second));
  }
  std::uint64_t code = 1000;
  if (call.headers.contains("x-ws-close-code")) {
    auto given = number_header(call, "x-ws-close-code");
    // Checked before the cast to 16 bits below, which would turn 65536 into 0.
    if (!given || *given > 0xffff)
      return answer(invalid(call, "x-ws-close-code", "expected a number from 0 to 65535"));
    code = *given;
  }
  // An empty text means the message was queued, not that it has reached the server.
  auto error = ws_send(*id, kind->second, call.body, static_cast<std::uint16_t>(code));
  answer(error.empty() ? Answer::value() : Answer::fail(error));
}

void http_fetch_command(const NetworkCall& call, const Answering& answer) {
  const Json* config = member(call.args, "clientConfig");
  if (!config || !config->is_object())
    return answer(invalid(call, "clientConfig", "expected an object"));
  HttpRequest request;
  auto url = read_text(member(*config, "url"));
  if (!url) return answer(invalid(call, "clientConfig.url", url.error()));
  request.url = std::move(*url);
  if (auto method = read_text(member(*config, "method"))) request.method = std::move(*method);
  if (const Json* headers = member(*config, "headers"); headers && headers->is_array()) {
    // Pairs in an array keep their order and allow a name twice; a malformed pair is skipped.
    for (const auto& pair : *headers) {
      if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
        request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (auto data = read_text(member(*config, "data"))) {
    auto bytes = common::base64_decode(*data);
    if (!bytes) return answer(invalid(call, "clientConfig.data", "expected base64 text"));
    request.body = std::move(*bytes);
  }
  if (auto v = read_u64(member(*config, "connectTimeout")))
    request.connect_timeout_ms = static_cast<long>(*v);
  // Capped before the cast, so 25 becomes 10 and a huge value cannot turn negative.
  if (auto v = read_u64(member(*config, "maxRedirections")))
    request.max_redirections = static_cast<long>(std::min<std::uint64_t>(*v, 10));
  request.scope = call.scope;
  auto created = http_fetch(std::move(request));
  answer(created ? Answer::value(*created) : Answer::fail(created.error()));
}

void http_fetch_send(const NetworkCall& call, const Answering& answer) {
  auto rid = read_u64(member(call.args, "rid"));
  if (!rid) return answer(invalid(call, "rid", rid.error()));
  http_send(*rid, [answer, rid = *rid](common::Result<HttpHead> head) {
    if (!head) return answer(Answer::fail(head.error()));
    OrderedJson headers = OrderedJson::array();
    // Becomes a two-element array, so a name that occurs twice, such as set-cookie, keeps both
    // values.
    for (const auto& [k, v] : head->headers) headers.push_back({k, v});
    answer(Answer::value({{"status", head->status},
                          {"statusText", head->status_text},
                          {"url", head->url},
                          {"headers", std::move(headers)},
                          {"rid", rid}}));
  });
}

void http_fetch_read_body(const NetworkCall& call, const Answering& answer) {
  auto rid = read_u64(member(call.args, "rid"));
  if (!rid) return answer(invalid(call, "rid", rid.error()));
  http_read_body(*rid, [answer](HttpChunk chunk) {
    if (!chunk.error.empty()) return answer(Answer::fail(chunk.error));
    // Null marks the end and is sent only without data; a last chunk that still holds bytes goes
    // out as bytes.
    if (chunk.end && chunk.data.empty()) return answer(Answer::value(nullptr));
    answer(Answer::raw(std::move(chunk.data)));
  });
}

// Answers success for an unknown id too, as http_cancel reports nothing back.
void http_fetch_cancel(const NetworkCall& call, const Answering& answer) {
  auto rid = read_u64(member(call.args, "rid"));
  if (!rid) return answer(invalid(call, "rid", rid.error()));
  http_cancel(*rid);
  answer(Answer::value());
}

void http_fetch_cancel_body(const NetworkCall& call, const Answering& answer) {
  auto rid = read_u64(member(call.args, "rid"));
  if (!rid) return answer(invalid(call, "rid", rid.error()));
  http_cancel_body(*rid);
  answer(Answer::value());
}

}  // namespace shell::net
