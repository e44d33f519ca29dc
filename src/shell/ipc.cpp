// The asset protocol, the pages' calls to native code, and what native code sends the pages.
//
// Calls: the page bridge (webprocess/page_bridge.cpp), which the web process loads, gives only the
// top frame of the program's own pages a way to invoke; each call arrives here as a user message
// of that page's web view. The handler refuses views that no longer show one of the program's
// pages, checks built-in commands against the access table, and hands the call to the built-ins or
// the program's invoke handler. Exactly one answer replies to the message, from whichever thread.
//
// To the pages: events and channel messages wait in one outbox per page, in send order, and leave
// as one batch per turn of the UI loop.
#include <gio/gunixfdlist.h>
#include <glib/gstdio.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/bounded_json.hpp"
#include "shell/internal.hpp"
#include "shell/net/page_link.hpp"
#include "shell/page_wire.hpp"

namespace shell::detail {
namespace {

constexpr const char* kAssetScheme = "quillo-app";

GInputStream* stream_of(Bytes bytes) {
  auto* owned = new Bytes(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  return stream;
}

void finish(WebKitURISchemeRequest* request, const char* content_type, Bytes body,
            bool immutable = false) {
  gint64 length = static_cast<gint64>(body.size());
  GInputStream* stream = stream_of(std::move(body));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Kept, a module the page preloads is not fetched again when imported, and the windows share
  // the chunks they have in common.
  soup_message_headers_append(headers, "Cache-Control",
                              immutable ? "max-age=31536000, immutable" : "no-store");
  // Also as a header: WebKit drops the response's content type when the body is empty.
  soup_message_headers_replace(headers, "Content-Type", content_type);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Bytes handed to GLib without a copy.
GVariant* bytes_variant(Bytes bytes) {
  auto* owned = new Bytes(std::move(bytes));
  return g_variant_new_from_data(
      G_VARIANT_TYPE_BYTESTRING, owned->data(), owned->size(), TRUE,
      [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
}

GVariant* text_variant(const std::string& text) {
  return g_variant_new_string(text.c_str());
}

std::string json_text(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

void send_answer(WebKitUserMessage* message, Answer answer) {
  GVariant* value = nullptr;
  switch (answer.kind) {
    case Answer::Kind::json:
      value = text_variant(json_text(answer.json));
      break;
    case Answer::Kind::bytes:
      value = bytes_variant(std::move(answer.bytes));
      break;
    case Answer::Kind::error:
      value = text_variant(json_text(OrderedJson(answer.error)));
      break;
  }
  GVariant* params = g_variant_new("(bv)", answer.ok() ? TRUE : FALSE, value);
  webkit_user_message_send_reply(message, webkit_user_message_new(wire::kAnswer, params));
}

// Answers the page's call on the UI thread, whichever thread answers.
class MessageReplySink final : public ReplySink {
 public:
  explicit MessageReplySink(WebKitUserMessage* message)
      : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}
  ~MessageReplySink() override {
    if (message_) {  // never answered: cannot happen through Reply, but never leak the message
      WebKitUserMessage* message = message_;
      handle()->run_on_ui_loop([message] { g_object_unref(message); });
    }
  }
  void finish(Answer answer) override {
    WebKitUserMessage* message = std::exchange(message_, nullptr);
    handle()->run_on_ui_loop([message, answer = std::move(answer)]() mutable {
      send_answer(message, std::move(answer));
      g_object_unref(message);
    });
  }

 private:
  WebKitUserMessage* message_;
};

Headers read_headers(GVariant* given) {
  Headers headers;
  GVariantIter iter;
  g_variant_iter_init(&iter, given);
  const char* name = nullptr;
  const char* value = nullptr;
  while (g_variant_iter_next(&iter, "{&s&s}", &name, &value)) {
    std::string key(name);
    for (char& c : key) c = static_cast<char>(g_ascii_tolower(c));
    headers[key] = value;
  }
  return headers;
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  auto& s = state();
  const char* path = webkit_uri_scheme_request_get_path(request);
  Asset asset = s.config.assets ? s.config.assets(path ? path : "/") : Asset{};
  finish(request,
         asset.content_type.empty() ? "application/octet-stream" : asset.content_type.c_str(),
         std::move(asset.body), asset.immutable);
}

gboolean on_user_message(WebKitWebView* web_view, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), wire::kInvoke) != 0) return FALSE;
  auto& s = state();
  // The bridge offers calls to the program's own top-level pages only; the view must still show
  // one of them when the call arrives.
  View* view = find_view(web_view);
  const char* page = view ? webkit_web_view_get_uri(view->web_view) : nullptr;
  if (!view || !page || !is_local_url(page)) {
    send_answer(message, Answer::fail("refused: this page is not the program's own"));
    return TRUE;
  }
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kInvokeType))) {
    send_answer(message, Answer::fail("refused: not a command"));
    return TRUE;
  }

  CommandCall call;
  GVariant* name = g_variant_get_child_value(params, 0);
  GVariant* headers = g_variant_get_child_value(params, 1);
  GVariant* body = g_variant_get_child_value(params, 2);
  GVariant* content = g_variant_get_variant(body);
  call.name = g_variant_get_string(name, nullptr);
  call.headers = read_headers(headers);
  bool arguments_read = true;
  if (g_variant_is_of_type(content, G_VARIANT_TYPE_BYTESTRING)) {
    gsize size = 0;
    const auto* data =
        static_cast<const std::uint8_t*>(g_variant_get_fixed_array(content, &size, 1));
    call.body = Bytes(data, data + size);
  } else if (g_variant_is_of_type(content, G_VARIANT_TYPE_STRING)) {
    auto args = common::parse_bounded_json<Json>(g_variant_get_string(content, nullptr));
    if (args) {
      call.body = std::move(*args);
    } else {
      send_answer(message,
                  Answer::fail(invalid_argument_error("arguments", call.name, args.error())));
      arguments_read = false;
    }
  } else {
    send_answer(message, Answer::fail(invalid_argument_error("arguments", call.name,
                                                             "expected JSON text or bytes")));
    arguments_read = false;
  }
  for (GVariant* v : {name, headers, body, content}) g_variant_unref(v);
  if (!arguments_read) return TRUE;

  call.label = view->label;
  call.app = handle();
  // Asynchronous commands open their channel on a worker thread: capture the page now.
  call.open_channel = [label = view->label, page = view->page](std::uint64_t id) -> UiChannelPtr {
    return open_channel(label, page, id);
  };
  call.reply = Reply(std::make_unique<MessageReplySink>(message));

  if (call.name.starts_with("plugin:")) {
    if (!s.config.access || !s.config.access(call.name, call.label, true)) {
      call.reply.answer(Answer::fail(call.name + " is not allowed in window " + call.label));
      return TRUE;
    }
    if (run_builtin(call)) return TRUE;
  } else if (s.components.invoke && s.components.invoke(call)) {
    return TRUE;
  }
  call.reply.answer(Answer::fail(not_found_error(call.name)));
  return TRUE;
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
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

common::Outcome install_page_bridge(WebKitWebContext* context) {
  // A folder of its own: the web process loads every module it finds there.
  std::filesystem::path dir = private_runtime_directory() / "web-process";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || g_chmod(dir.c_str(), 0700) != 0)
    return common::fail("cannot make " + dir.string() + ": " +
                        (ec ? ec.message() : g_strerror(errno)));
  auto module = page_bridge_module();
  std::filesystem::path file = dir / "page-bridge.so";
  GError* error = nullptr;
  if (!g_file_set_contents_full(file.c_str(), reinterpret_cast<const char*>(module.data()),
                                static_cast<gssize>(module.size()), G_FILE_SET_CONTENTS_CONSISTENT,
                                0600, &error)) {
    std::string why = error->message;
    g_error_free(error);
    return common::fail("cannot write the page bridge: " + why);
  }
  webkit_web_context_set_web_extensions_directory(context, dir.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new_string(state().asset_origin.c_str()));
  return {};
}

namespace {

struct LinkOfPage {
  std::shared_ptr<PageToken> page;
  std::shared_ptr<net::PageLink> link;
};
std::map<std::string, LinkOfPage>& links() {
  static auto& all = *new std::map<std::string, LinkOfPage>;
  return all;
}

void close_link(const std::string& label) {
  auto found = links().find(label);
  if (found == links().end()) return;
  found->second.link->close();
  links().erase(found);
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_STARTED) return;
  if (View* view = find_view(web_view)) close_link(view->label);
}

}  // namespace

void connect_calls(View& view) {
  g_signal_connect(view.web_view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  g_signal_connect(view.web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

std::shared_ptr<net::PageLink> page_link(View& view) {
  auto found = links().find(view.label);
  if (found != links().end() && found->second.page == view.page) return found->second.link;
  close_link(view.label);
  auto opened = net::open_page_link();
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return nullptr;
  }
  GUnixFDList* descriptors = g_unix_fd_list_new_from_array(&opened->page_end, 1);  // takes it
  webkit_web_view_send_message_to_page(
      view.web_view, webkit_user_message_new_with_fd_list(wire::kLink, nullptr, descriptors),
      nullptr, nullptr, nullptr);
  g_object_unref(descriptors);
  links()[view.label] = {view.page, opened->link};
  return opened->link;
}

namespace {

// Channel bytes counted as undelivered (the channel's counter, how many).
using Counts = std::vector<std::pair<std::shared_ptr<std::atomic<std::size_t>>, std::size_t>>;

// What waits for one page, in send order. Channel bytes count as undelivered until the page has
// taken the batch that carries them.
struct Outbox {
  std::shared_ptr<PageToken> page;
  std::vector<GVariant*> items;
  Counts undelivered;
};

struct Outboxes {
  std::map<std::string, Outbox> by_label;
  bool flush_scheduled = false;
};
Outboxes& outboxes() {
  static auto& all = *new Outboxes;
  return all;
}

void release(Outbox& box) {
  for (GVariant* item : box.items) g_variant_unref(item);
  for (auto& [counter, size] : box.undelivered) *counter -= size;
  box.items.clear();
  box.undelivered.clear();
}

void on_delivered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Counts> taken(static_cast<Counts*>(data));
  GError* error = nullptr;
  if (WebKitUserMessage* reply =
          webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error))
    g_object_unref(reply);
  g_clear_error(&error);
  for (auto& [counter, size] : *taken) *counter -= size;
}

gboolean flush_outboxes(gpointer) {
  auto& all = outboxes();
  all.flush_scheduled = false;
  for (auto& [label, box] : all.by_label) {
    if (box.items.empty()) continue;
    View* view = find_view(label);
    if (!view || view->page != box.page || !box.page->alive) {
      release(box);
      continue;
    }
    GVariant* batch =
        g_variant_new_array(G_VARIANT_TYPE_VARIANT, box.items.data(), box.items.size());
    for (GVariant* item : box.items) g_variant_unref(item);
    box.items.clear();
    auto* taken = new Counts(std::move(box.undelivered));
    box.undelivered.clear();
    webkit_web_view_send_message_to_page(view->web_view,
                                         webkit_user_message_new(wire::kDeliver, batch), nullptr,
                                         on_delivered, taken);
  }
  return G_SOURCE_REMOVE;
}

// Queues one message for the page `view` shows now (UI thread). `item` is floating or owned.
void post_to_page(View& view, GVariant* item,
                  std::shared_ptr<std::atomic<std::size_t>> undelivered = nullptr,
                  std::size_t size = 0) {
  auto& all = outboxes();
  Outbox& box = all.by_label[view.label];
  if (box.page != view.page) {
    release(box);
    box.page = view.page;
  }
  box.items.push_back(g_variant_ref_sink(g_variant_new_variant(item)));
  if (undelivered) box.undelivered.emplace_back(std::move(undelivered), size);
  if (!all.flush_scheduled) {
    all.flush_scheduled = true;
    // First thing on the next turn: whatever this turn queued leaves together, ahead of new work.
    g_idle_add_full(G_PRIORITY_HIGH, flush_outboxes, nullptr, nullptr);
  }
}

}  // namespace

void deliver_event(const std::string& target, const std::string& name,
                   const std::string& payload_json) {
  for (auto& view : state().views) {
    if (!target.empty() && view->label != target) continue;
    auto it = view->listeners.find(name);
    if (it == view->listeners.end() || it->second.empty()) continue;
    post_to_page(*view, text_variant(event_message(name, payload_json, it->second.front())));
  }
}

namespace {

// Messages of one channel, numbered in send order. `send` only queues and posts; the page puts
// them back in order by number.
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
                              undelivered = undelivered_, message = std::move(message)]() mutable {
      View* view = page->alive ? find_view(label) : nullptr;
      if (!view || view->page != page) {
        *undelivered -= size;
        return;
      }
      GVariant* item =
          g_variant_new("(tt@ay)", static_cast<guint64>(id), static_cast<guint64>(index),
                        bytes_variant(std::move(message)));
      post_to_page(*view, item, undelivered, size);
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
