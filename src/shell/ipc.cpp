// The asset protocol, the IPC protocol, events to the pages and channels.
//
// IPC: a page POSTs to quillo-ipc://localhost/<command> with a JSON or raw body. The handler finds
// the calling web view, refuses pages the program did not serve, checks built-in commands against
// the access table, and hands the call to the built-ins or the program's invoke handler. Exactly
// one answer finishes the request, from whichever thread the answer comes.
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "common/bounded_json.hpp"
#include "common/percent.hpp"
#include "shell/internal.hpp"

namespace shell::detail {
namespace {

constexpr const char* kAssetScheme = "quillo-app";
constexpr const char* kIpcScheme = "quillo-ipc";

GInputStream* stream_of(Bytes bytes) {
  auto* owned = new Bytes(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  return stream;
}

void finish(WebKitURISchemeRequest* request, int status, const char* content_type, Bytes body,
            const std::string& allow_origin) {
  gint64 length = static_cast<gint64>(body.size());
  GInputStream* stream = stream_of(std::move(body));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!allow_origin.empty())
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // Also as a header: WebKit drops the response's content type when the body is empty.
  soup_message_headers_replace(headers, "Content-Type", content_type);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

Bytes json_bytes(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return Bytes(text.begin(), text.end());
}

void finish_answer(WebKitURISchemeRequest* request, Answer answer, const std::string& origin) {
  switch (answer.kind) {
    case Answer::Kind::json: {
      std::string text = answer.json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
      finish(request, 200, "application/json", Bytes(text.begin(), text.end()), origin);
      break;
    }
    case Answer::Kind::bytes:
      finish(request, 200, "application/octet-stream", std::move(answer.bytes), origin);
      break;
    case Answer::Kind::error:
      finish(request, 400, "application/json", json_bytes(Json(answer.error)), origin);
      break;
  }
}

// Finishes the page's request on the UI thread, whichever thread answers.
class SchemeReplySink final : public ReplySink {
 public:
  SchemeReplySink(WebKitURISchemeRequest* request, std::string origin)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), origin_(std::move(origin)) {}
  ~SchemeReplySink() override {
    if (request_) {  // never answered: cannot happen through Reply, but never leak the request
      WebKitURISchemeRequest* request = request_;
      handle()->run_on_ui_loop([request] { g_object_unref(request); });
    }
  }
  void finish(Answer answer) override {
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    handle()->run_on_ui_loop([request, answer = std::move(answer), origin = origin_]() mutable {
      finish_answer(request, std::move(answer), origin);
      g_object_unref(request);
    });
  }

 private:
  WebKitURISchemeRequest* request_;
  std::string origin_;
};

// A name with a broken escape is kept as it came: it then names no command.
std::string percent_decode(std::string_view text) {
  return common::percent_decode(text).value_or(std::string(text));
}

Bytes read_body(WebKitURISchemeRequest* request) {
  Bytes body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  std::uint8_t chunk[16384];
  for (;;) {
    gsize got = 0;
    if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &got, nullptr, nullptr)) break;
    body.insert(body.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  g_object_unref(stream);
  return body;
}

Headers read_headers(WebKitURISchemeRequest* request) {
  Headers headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (!soup) return headers;
  soup_message_headers_foreach(
      soup,
      [](const char* name, const char* value, gpointer data) {
        std::string key(name);
        for (char& c : key) c = static_cast<char>(g_ascii_tolower(c));
        (*static_cast<Headers*>(data))[key] = value;
      },
      &headers);
  return headers;
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  auto& s = state();
  const char* path = webkit_uri_scheme_request_get_path(request);
  Asset asset = s.config.assets ? s.config.assets(path ? path : "/") : Asset{};
  finish(request, 200,
         asset.content_type.empty() ? "application/octet-stream" : asset.content_type.c_str(),
         std::move(asset.body), {});
}

void refuse(WebKitURISchemeRequest* request, int status, const std::string& text,
            const std::string& origin) {
  finish(request, status, "application/json", json_bytes(Json(text)), origin);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
  auto& s = state();
  Headers headers = read_headers(request);
  // Only pages the program served may call it. The web view's address and the request's origin
  // must both be the program's own: a remote frame inside a local page has a foreign origin.
  auto origin_it = headers.find("origin");
  std::string origin = origin_it == headers.end() ? std::string() : origin_it->second;
  View* view = find_view(webkit_uri_scheme_request_get_web_view(request));
  const char* page = view ? webkit_web_view_get_uri(view->web_view) : nullptr;
  bool local = view && page && is_local_url(page) && origin == s.asset_origin;
  if (!view || !local) {
    refuse(request, 403, "refused: this page is not the program's own", {});
    return;
  }
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) {
    refuse(request, 405, "commands are sent with POST", origin);
    return;
  }

  CommandCall call;
  const char* path = webkit_uri_scheme_request_get_path(request);
  call.name = percent_decode(path && path[0] == '/' ? path + 1 : (path ? path : ""));
  Bytes body = read_body(request);
  auto type = headers.find("content-type");
  if (type != headers.end() && type->second.starts_with("application/json")) {
    auto args = common::parse_bounded_json<Json>(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!args) {
      refuse(request, 400, invalid_argument_error("arguments", call.name, args.error()), origin);
      return;
    }
    call.body = std::move(*args);
  } else {
    call.body = std::move(body);
  }
  call.headers = std::move(headers);
  call.label = view->label;
  call.app = handle();
  // Asynchronous commands open their channel on a worker thread: capture the page now.
  call.open_channel = [label = view->label, page = view->page](std::uint64_t id) -> UiChannelPtr {
    return open_channel(label, page, id);
  };
  call.reply = Reply(std::make_unique<SchemeReplySink>(request, origin));

  if (call.name.starts_with("plugin:")) {
    if (!s.config.access || !s.config.access(call.name, call.label, local)) {
      call.reply.answer(Answer::fail(call.name + " is not allowed in window " + call.label));
      return;
    }
    if (run_builtin(call)) return;
  } else if (s.components.invoke && s.components.invoke(call)) {
    return;
  }
  call.reply.answer(Answer::fail(not_found_error(call.name)));
}

}  // namespace

void register_schemes(WebKitWebContext* context) {
  auto& s = state();
  s.asset_origin = std::string(kAssetScheme) + "://localhost";
  if (!s.config.dev_url.empty()) {
    s.asset_origin = s.config.dev_url;
    while (s.asset_origin.ends_with("/")) s.asset_origin.pop_back();
  }
  webkit_web_context_register_uri_scheme(context, kAssetScheme, on_asset_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, kIpcScheme, on_ipc_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAssetScheme, kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

void evaluate(View& view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view.web_view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

namespace {

// Runs `script` in the view; `ran` once the page has run it (or could not), on the UI thread.
void evaluate_then(View& view, const std::string& script, std::function<void()> ran) {
  auto* owned = new std::function<void()>(std::move(ran));
  webkit_web_view_evaluate_javascript(
      view.web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
          g_object_unref(value);
        g_clear_error(&error);
        (*done)();
      },
      owned);
}

}  // namespace

void deliver_event(const std::string& target, const std::string& name,
                   const std::string& payload_json) {
  for (auto& view : state().views) {
    if (!target.empty() && view->label != target) continue;
    auto it = view->listeners.find(name);
    if (it == view->listeners.end() || it->second.empty()) continue;
    evaluate(*view, event_script(name, payload_json, it->second.front()));
  }
}

namespace {

// Messages of one channel, numbered in send order. `send` only queues and posts; the page puts
// them back in order by number. A message counts as undelivered until the page has run the
// script that carries it.
class PageChannel final : public UiChannel {
 public:
  PageChannel(std::string label, std::shared_ptr<PageToken> page, std::uint64_t id)
      : label_(std::move(label)), page_(std::move(page)), id_(id) {}

  bool send(Bytes message) override {
    if (!page_->alive) return false;
    std::uint64_t index;
    {
      std::lock_guard lock(mutex_);
      index = next_index_++;
    }
    const std::size_t size = message.size();
    *undelivered_ += size;
    handle()->run_on_ui_loop([label = label_, page = page_, id = id_, index, size,
                              undelivered = undelivered_, message = std::move(message)] {
      auto taken = [undelivered, size] { *undelivered -= size; };
      View* view = page->alive ? find_view(label) : nullptr;
      if (!view || view->page != page) return taken();
      evaluate_then(*view, dispatch_script(channel_message(id, index, message)), taken);
    });
    return true;
  }

  std::size_t undelivered_bytes() const override { return *undelivered_; }

 private:
  std::string label_;
  std::shared_ptr<PageToken> page_;
  std::uint64_t id_;
  std::mutex mutex_;
  std::uint64_t next_index_ = 0;
  std::shared_ptr<std::atomic<std::size_t>> undelivered_ =
      std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace

UiChannelPtr open_channel(const std::string& label, std::shared_ptr<PageToken> page,
                          std::uint64_t id) {
  if (!page->alive) return nullptr;
  return std::make_shared<PageChannel>(label, std::move(page), id);
}

}  // namespace shell::detail
