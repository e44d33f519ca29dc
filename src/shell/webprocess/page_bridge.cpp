// The page bridge: loaded into the web process, it is the pages' only way to native code.
//
// Only the top frame of a page the program served gets `window.__quilloIpc`: an iframe, or a page
// from anywhere else, never sees it. `invoke(command, body, headers)` and its answer travel as
// WebKit user messages (../page_wire.hpp), so bytes cross as bytes. `websocketSend(connection,
// kind, bytes, closeCode)` writes to the page's link to the network thread when it has one
// (../page_link_wire.hpp) and answers whether it did. Messages from native code, from either way,
// are handed to `window.__quilloDispatch` in arrival order, one per turn of the loop, so the
// promise reactions one message starts run before the next message arrives.
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/page_link_wire.hpp"
#include "shell/page_wire.hpp"

namespace {

// Where the program's own pages come from ("quillo-app://localhost", or the development server).
std::string& asset_origin() {
  // Allocated once and never freed, so no destructor runs at exit while a late callback could
  // still read it.
  static auto& origin = *new std::string;
  return origin;
}

bool is_own_address(const char* uri) {
  const std::string& origin = asset_origin();
  std::string_view address = uri ? uri : "";
  return !origin.empty() && address.size() > origin.size() && address.starts_with(origin) &&
         address[origin.size()] == '/';
}

// Run in each of the program's top-level documents as it starts: defines window.__quilloIpc over
// the two native functions it is given, and answers {settle, deliver}: the function that settles a
// call and the one that hands the page a message from native code. Both run their work as the
// listener of an event, because the engine runs the promise reactions that work started as soon as
// a listener returns; a plain call from native code would leave them until some later task.
constexpr const char* kBootstrap = R"((function (post, linkSend) {
  "use strict";
  const pending = new Map();
  let next = 0;
  const ipc = Object.freeze({
    invoke(command, body, headers) {
      return new Promise((resolve, reject) => {
        const id = ++next;
        pending.set(id, { resolve, reject });
        const refused = post(id, String(command), body, headers ?? {});
        if (refused !== undefined) {
          pending.delete(id);
          reject(refused);
        }
      });
    },
    websocketSend(connection, kind, bytes, closeCode) {
      return linkSend(connection, String(kind), bytes, closeCode ?? 1000);
    },
  });
  // Replaceable, so that a test can watch the calls; a frame of another origin cannot reach it.
  window.__quilloIpc = ipc;
  // Taken now, before any page script could replace them.
  const dispatchEvent = Function.prototype.call.bind(EventTarget.prototype.dispatchEvent);
  const jobs = new EventTarget();
  const jobEvent = Event;
  let job = null;
  jobs.addEventListener("job", () => {
    const run = job;
    job = null;
    run();
  });
  const inTask = (run) => {
    job = run;
    dispatchEvent(jobs, new jobEvent("job"));
  };
  return {
    settle(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      inTask(() => (ok ? call.resolve : call.reject)(value));
    },
    deliver(message) {
      inTask(() => window.__quilloDispatch?.(message));
    },
  };
}))";

// Owns a copy of its bytes, so it can wait in the inbox however the link's reader moves on.
struct LinkMessage {
  std::uint64_t channel;
  std::uint64_t index;
  std::vector<std::uint8_t> bytes;
};

// The variant pointer and the batch each hold one reference. take_one releases them once the
// item's turn has come; if the page goes away first, the callback in on_page_created does.
struct Message {
  std::variant<GVariant*, LinkMessage> item;  // an item of a "deliver" batch, or from the link
  WebKitUserMessage* batch = nullptr;  // set on a batch's last item: answered once it is taken
};

// The page's end of its link to the network thread.
struct Link {
  // Owned by the link and closed in drop_link; -1 means the page has no link.
  int fd = -1;
  // The ids of the main-loop sources watching fd, 0 when not watching. A callback that is about to
  // end its own source must zero the id first, or drop_link would remove a source that is already
  // ending.
  guint reading = 0;
  guint writing = 0;
  shell::page_link::FrameReader reader;
  // Encoded frames, or the tail of one, that the socket has not taken yet, in sending order.
  std::vector<std::uint8_t> unsent;
};

// What is kept for one web page, across its documents. The raw pointers are owned references:
// on_window_object_cleared replaces them for each new top document, and the weak-reference
// callback in on_page_created releases the last ones.
struct Page {
  WebKitFrame* top = nullptr;   // the page's top frame, once it has shown a document
  JSCValue* settle = nullptr;   // of the current document; answers its calls
  JSCValue* deliver = nullptr;  // of the current document; hands it one message
  std::deque<Message> inbox;
  // True while a next_turn callback is queued, so that at most one is waiting per page.
  bool turn_scheduled = false;
  Link link;
};

// Keyed by WebKit's page id. Adding an entry to a std::map leaves references to the others valid,
// so a Page& may be held while another page is added, but not past the erasing of its own entry.
std::map<std::uint64_t, Page>& pages() {
  static auto& all = *new std::map<std::uint64_t, Page>;
  return all;
}

WebKitWebExtension*& extension() {
  static WebKitWebExtension* ext = nullptr;
  return ext;
}

WebKitWebPage* page_by_id(std::uint64_t id) {
  return extension() ? webkit_web_extension_get_page(extension(), id) : nullptr;
}

// The main world of the page's top frame, when it shows one of the program's pages.
JSCContext* own_context(WebKitWebPage* page) {
  // The address is read again on each call, since the page may have moved elsewhere since its last
  // message.
  if (!page || !is_own_address(webkit_web_page_get_uri(page))) return nullptr;
  auto found = pages().find(webkit_web_page_get_id(page));
  if (found == pages().end() || !found->second.top) return nullptr;
  // The context comes with a reference of its own, which the caller must release.
  return webkit_frame_get_js_context(found->second.top);
}

// ---- calls from the page ----

struct PendingCall {
  // One call on its way to native code, created by post and freed by on_answer. It keeps the
  // settle function of the document that made the call, because ids start again at 1 in every
  // document: an answer arriving after a navigation must not settle the new document's call of the
  // same number.
  std::uint64_t id;
  JSCValue* settle;
};

// Turns a value from native code into a new script value that the caller must release: bytes
// become a Uint8Array, a string is parsed as JSON, and other types become null. Text that does not
// parse also gives null, and the exception it raised is cleared so that it does not linger in the
// context.
JSCValue* value_of(JSCContext* context, GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) {
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(value, &size, 1);
    // Copied: the engine keeps array memory in a cage of its own, so outside memory cannot back it.
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    // An empty array may come with a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (size > 0) std::memcpy(jsc_value_typed_array_get_data(array, nullptr), data, size);
    return array;
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    const char* text = g_variant_get_string(value, nullptr);
    JSCValue* parsed = jsc_value_new_from_json(context, text);
    jsc_context_clear_exception(context);
    return parsed ? parsed : jsc_value_new_null(context);
  }
  return jsc_value_new_null(context);
}

// Calls the document's settle function from the bootstrap. The id goes as a double because the
// pending map is keyed by script numbers; an id no longer in the map is ignored there.
void settle(PendingCall* call, bool ok, JSCValue* value) {
  JSCValue* done =
      jsc_value_function_call(call->settle, G_TYPE_DOUBLE, static_cast<double>(call->id),
                              G_TYPE_BOOLEAN, ok, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (done) g_object_unref(done);
  jsc_context_clear_exception(jsc_value_get_context(call->settle));
}

// Completes what post began. A well-formed answer resolves or rejects the promise by its boolean;
// a transport error, a missing answer or one of another type rejects it with a text, so the page's
// promise does not stay pending.
void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  JSCContext* context = jsc_value_get_context(call->settle);
  GError* error = nullptr;
  WebKitUserMessage* answer =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* params = answer ? webkit_user_message_get_parameters(answer) : nullptr;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(shell::wire::kAnswerType))) {
    gboolean ok = FALSE;
    GVariant* value = nullptr;
    // The "v" unpacks the boxed value and returns it with a new reference, hence the unref below.
    g_variant_get(params, "(bv)", &ok, &value);
    JSCValue* js = value_of(context, value);
    settle(call, ok, js);
    g_object_unref(js);
    g_variant_unref(value);
  } else {
    JSCValue* text =
        jsc_value_new_string(context, error ? error->message : "no answer from the shell");
    settle(call, false, text);
    g_object_unref(text);
  }
  g_clear_error(&error);
  if (answer) g_object_unref(answer);
  // Gives back the reference post took on the settle function.
  g_object_unref(call->settle);
  delete call;
}

// Builds a string-to-string dictionary from the object's enumerable properties, converting each
// value as script would: {retry: 2} becomes {"retry": "2"}. Anything but an object gives an empty
// dictionary. The result is a floating variant, which the g_variant_new in post takes over.
GVariant* headers_of(JSCValue* headers) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  if (jsc_value_is_object(headers)) {
    gchar** names = jsc_value_object_enumerate_properties(headers);
    for (gchar** name = names; name && *name; ++name) {
      JSCValue* value = jsc_value_object_get_property(headers, *name);
      gchar* text = jsc_value_to_string(value);
      g_variant_builder_add(&builder, "{ss}", *name, text ? text : "");
      g_free(text);
      g_object_unref(value);
    }
    g_strfreev(names);
  }
  return g_variant_builder_end(&builder);
}

// post(id, command, body, headers): undefined once sent, or the reason it was not.
JSCValue* post(GPtrArray* args, gpointer page_id) {
  JSCContext* context = jsc_context_get_current();
  auto refuse = [context](const char* why) { return jsc_value_new_string(context, why); };
  // The page travels as its id, not as a pointer, so a function that outlives its page finds
  // nothing instead of touching freed memory.
  const std::uint64_t id = GPOINTER_TO_SIZE(page_id);
  WebKitWebPage* page = page_by_id(id);
  auto found = pages().find(id);
  if (args->len < 4 || !page || found == pages().end() || !found->second.settle)
    return refuse("this page has no way to the program");
  // Only the existence of the context matters here; its reference is dropped at once.
  if (JSCContext* own = own_context(page)) {
    g_object_unref(own);
  } else {
    return refuse("refused: this page is not the program's own");
  }
  auto* call_id = static_cast<JSCValue*>(args->pdata[0]);
  auto* command = static_cast<JSCValue*>(args->pdata[1]);
  auto* body = static_cast<JSCValue*>(args->pdata[2]);
  auto* headers = static_cast<JSCValue*>(args->pdata[3]);

  GVariant* payload = nullptr;
  // Bytes are copied into the variant, so the page may change its array as soon as invoke returns.
  // The size is in bytes, not elements: a Uint16Array of 3 elements sends 6.
  if (jsc_value_is_typed_array(body)) {
    const void* data = jsc_value_typed_array_get_data(body, nullptr);
    const gsize size = jsc_value_typed_array_get_size(body);
    payload = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data, size, 1);
  } else if (jsc_value_is_array_buffer(body)) {
    gsize size = 0;
    const void* data = jsc_value_array_buffer_get_data(body, &size);
    payload = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data, size, 1);
  } else if (jsc_value_is_string(body)) {
    // The variant takes over the converted string, so it is not freed here.
    payload = g_variant_new_take_string(jsc_value_to_string(body));
  } else {
    // Nothing has been allocated by this point, so returning early leaves nothing to release. The
    // text goes back to invoke, which forgets the call and rejects its promise with it.
    return refuse("a command's body is JSON text or bytes");
  }
  gchar* name = jsc_value_to_string(command);
  // "s" copies the name, which can then be freed, while "@a{ss}" and "v" absorb the floating
  // dictionary and payload.
  GVariant* params = g_variant_new("(s@a{ss}v)", name, headers_of(headers), payload);
  g_free(name);
  auto* call = new PendingCall{static_cast<std::uint64_t>(jsc_value_to_double(call_id)),
                               JSC_VALUE(g_object_ref(found->second.settle))};
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(shell::wire::kInvoke, params),
                                       nullptr, on_answer, call);
  // Undefined is what invoke tests for; any other result would count as a refusal.
  return jsc_value_new_undefined(context);
}

// ---- the page's link ----

void drop_link(Link& link) {
  // Does nothing without a link, so callers need not check. The sources go before the descriptor
  // is closed, since its number may be reused and a leftover watch would then fire for something
  // else. Resetting the whole struct also discards half-read and unsent frames, which must not mix
  // with those of a later link.
  if (link.fd < 0) return;
  if (link.reading) g_source_remove(link.reading);
  if (link.writing) g_source_remove(link.writing);
  ::close(link.fd);
  link = Link{};
}

void take_one(std::uint64_t page_id);

gboolean on_link_readable(gint fd, GIOCondition, gpointer page_id);

// Reads from the link only while the page has taken everything read before: what the page has not
// taken stays in the socket, which holds the network thread back, and so the server.
void read_link_when_idle(std::uint64_t page_id) {
  Page& state = pages()[page_id];
  // Also called when nothing may need doing: it leaves an existing watch alone, and take_one calls
  // it again after each message, so reading resumes once the inbox is empty.
  if (state.link.fd < 0 || state.link.reading || !state.inbox.empty()) return;
  state.link.reading =
      g_unix_fd_add(state.link.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                    on_link_readable, GSIZE_TO_POINTER(page_id));
}

// Drains the socket up to a limit, turns the complete frames into inbox messages and starts their
// delivery. Four full chunks of 65536 bytes reach the limit of 262144; what remains stays in the
// socket for a later callback, so one busy link does not hold up the loop.
gboolean on_link_readable(gint fd, GIOCondition, gpointer page_id) {
  const auto id = static_cast<std::uint64_t>(GPOINTER_TO_SIZE(page_id));
  Page& state = pages()[id];
  constexpr std::size_t kReadAtOnce = 256 * 1024;
  std::uint8_t chunk[65536];
  std::size_t read = 0;
  bool ended = false;
  while (read < kReadAtOnce) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      read += static_cast<std::size_t>(n);
      state.link.reader.add(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 means the other end closed; EAGAIN only means the socket is empty for now.
    ended = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));  // closed, or failed
    break;
  }
  // Runs even when the link has ended, so complete messages received before the close still reach
  // the page.
  while (auto frame = state.link.reader.next()) {
    if (frame->type != shell::page_link::FrameType::channel_message) continue;
    if (auto m = shell::page_link::read_channel_message(frame->body))
      state.inbox.push_back(
          {LinkMessage{m->channel, m->index, {m->bytes.begin(), m->bytes.end()}}});
  }
  // With only part of a frame received, the inbox stays empty and the watch continues, since the
  // rest of the frame is still to come.
  const bool stop = ended || state.link.reader.broken() || !state.inbox.empty();
  // Must precede the two calls below: drop_link would otherwise remove the running source itself,
  // and read_link_when_idle, reached through take_one, would take the link for still being watched
  // and not install a new watch.
  if (stop) state.link.reading = 0;  // removed by returning G_SOURCE_REMOVE
  if (ended || state.link.reader.broken()) drop_link(state.link);
  if (!state.inbox.empty() && !state.turn_scheduled) take_one(id);
  return stop ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Writes what the socket takes now; the rest waits until it is writable again.
bool flush_link(std::uint64_t page_id);

gboolean on_link_writable(gint, GIOCondition, gpointer page_id) {
  const auto id = static_cast<std::uint64_t>(GPOINTER_TO_SIZE(page_id));
  Page& state = pages()[id];
  // Cleared before flushing, so that flush_link can install a fresh watch if the socket fills
  // again while this one ends.
  state.link.writing = 0;
  flush_link(id);
  return G_SOURCE_REMOVE;
}

// Answers false only when the link failed and was dropped; bytes left waiting still count as
// success. With 10000 bytes unsent and a socket that takes 6000, the first 6000 are erased, 4000
// stay, and a watch for writability is installed.
bool flush_link(std::uint64_t page_id) {
  Link& link = pages()[page_id].link;
  std::size_t written = 0;
  while (written < link.unsent.size()) {
    // MSG_DONTWAIT keeps a full socket from blocking the web process; MSG_NOSIGNAL makes a closed
    // peer an error here instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(link.fd, link.unsent.data() + written, link.unsent.size() - written,
                             MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      drop_link(link);
      return false;
    }
  }
  link.unsent.erase(link.unsent.begin(),
                    link.unsent.begin() + static_cast<std::ptrdiff_t>(written));
  if (!link.unsent.empty() && !link.writing)
    link.writing = g_unix_fd_add(link.fd, G_IO_OUT, on_link_writable, GSIZE_TO_POINTER(page_id));
  return true;
}

std::optional<shell::page_link::SendKind> websocket_kind(const char* name) {
  using shell::page_link::SendKind;
  // g_strcmp0 accepts a null name, which matches none of these; an unknown name makes link_send
  // answer false.
  for (auto [text, kind] : {std::pair{"text", SendKind::text},
                            {"binary", SendKind::binary},
                            {"ping", SendKind::ping},
                            {"close", SendKind::close}})
    if (g_strcmp0(name, text) == 0) return kind;
  return std::nullopt;
}

// linkSend(connection, kind, bytes, closeCode): true once handed to the link; false without one,
// and the page sends the way of every other command.
JSCValue* link_send(GPtrArray* args, gpointer page_id) {
  JSCContext* context = jsc_context_get_current();
  const auto id = static_cast<std::uint64_t>(GPOINTER_TO_SIZE(page_id));
  auto found = pages().find(id);
  if (args->len < 4 || found == pages().end() || found->second.link.fd < 0)
    return jsc_value_new_boolean(context, FALSE);
  auto* bytes = static_cast<JSCValue*>(args->pdata[2]);
  gchar* kind_name = jsc_value_to_string(static_cast<JSCValue*>(args->pdata[1]));
  const auto kind = websocket_kind(kind_name);
  g_free(kind_name);
  // Unlike post, this takes typed arrays alone; an ArrayBuffer gets false.
  if (!kind || !jsc_value_is_typed_array(bytes)) return jsc_value_new_boolean(context, FALSE);
  const auto* data =
      static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(bytes, nullptr));
  // The span borrows the array's memory, which is fine because the encoded frame is copied into
  // unsent before control returns to the page.
  shell::page_link::WebSocketSend message{
      static_cast<std::uint64_t>(jsc_value_to_double(static_cast<JSCValue*>(args->pdata[0]))),
      static_cast<std::uint8_t>(*kind),
      static_cast<std::uint16_t>(jsc_value_to_int32(static_cast<JSCValue*>(args->pdata[3]))),
      std::span<const std::uint8_t>(data, jsc_value_typed_array_get_size(bytes))};
  auto frame = shell::page_link::encode(message);
  Link& link = found->second.link;
  link.unsent.insert(link.unsent.end(), frame.begin(), frame.end());
  // A watch already installed means earlier bytes are waiting for the socket, so the new frame
  // just queues behind them. True therefore means accepted for sending, not received by the other
  // end.
  const bool queued_before = link.writing != 0;
  return jsc_value_new_boolean(context, queued_before || flush_link(id));
}

// Prepares the page's state for a new top document, before its own scripts run. The old functions
// and link are released before the address is checked, so a document from elsewhere is left with
// neither, and post refuses for it.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  Page& state = pages()[webkit_web_page_get_id(page)];
  if (state.top != frame) {
    if (state.top) g_object_unref(state.top);
    state.top = WEBKIT_FRAME(g_object_ref(frame));
  }
  if (state.settle) g_clear_object(&state.settle);
  if (state.deliver) g_clear_object(&state.deliver);
  drop_link(state.link);  // the old document's
  if (!is_own_address(webkit_frame_get_uri(frame))) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  gpointer page_id = GSIZE_TO_POINTER(webkit_web_page_get_id(page));
  // Both functions are bound to the page id and receive the script's arguments as an array, hence
  // the length checks in post and link_send.
  JSCValue* poster = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(post), page_id,
                                                     nullptr, JSC_TYPE_VALUE);
  JSCValue* sender = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(link_send),
                                                     page_id, nullptr, JSC_TYPE_VALUE);
  JSCValue* bootstrap = jsc_context_evaluate(context, kBootstrap, -1);
  if (bootstrap && jsc_value_is_function(bootstrap)) {
    JSCValue* ways = jsc_value_function_call(bootstrap, JSC_TYPE_VALUE, poster, JSC_TYPE_VALUE,
                                             sender, G_TYPE_NONE);
    // If the bootstrap fails, settle and deliver stay null: post then refuses calls, and take_one
    // discards messages.
    if (ways && jsc_value_is_object(ways)) {
      state.settle = jsc_value_object_get_property(ways, "settle");
      state.deliver = jsc_value_object_get_property(ways, "deliver");
    }
    if (ways) g_object_unref(ways);
  }
  jsc_context_clear_exception(context);
  if (bootstrap) g_object_unref(bootstrap);
  // The bootstrap's closures keep the functions alive from the script side, so these references
  // can go.
  g_object_unref(poster);
  g_object_unref(sender);
  g_object_unref(context);
}

// ---- messages to the page ----

JSCValue* channel_message(JSCContext* context, std::uint64_t channel, std::uint64_t index,
                          JSCValue* data) {
  // Builds the object the page's dispatcher sees, for example {kind: "channel", id: 7, index: 0,
  // bytes: ...}. The caller keeps its reference to data and owns the returned object. Both numbers
  // become doubles, exact up to 2^53.
  JSCValue* message = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* kind = jsc_value_new_string(context, "channel");
  JSCValue* id = jsc_value_new_number(context, static_cast<double>(channel));
  JSCValue* at = jsc_value_new_number(context, static_cast<double>(index));
  jsc_value_object_set_property(message, "kind", kind);
  jsc_value_object_set_property(message, "id", id);
  jsc_value_object_set_property(message, "index", at);
  jsc_value_object_set_property(message, "bytes", data);
  for (JSCValue* v : {kind, id, at}) g_object_unref(v);
  return message;
}

JSCValue* message_value(JSCContext* context, const LinkMessage& item) {
  JSCValue* data = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, item.bytes.size());
  if (!item.bytes.empty())
    std::memcpy(jsc_value_typed_array_get_data(data, nullptr), item.bytes.data(),
                item.bytes.size());
  JSCValue* message = channel_message(context, item.channel, item.index, data);
  g_object_unref(data);
  return message;
}

// Batch items are boxed variants. One of the channel type becomes the same object as a message
// from the link, so the page cannot tell the two ways apart; other content goes through value_of,
// as JSON or bytes.
JSCValue* message_value(JSCContext* context, GVariant* item) {
  GVariant* inner = g_variant_get_variant(item);
  JSCValue* message = nullptr;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE(shell::wire::kChannelItemType))) {
    guint64 channel = 0, index = 0;
    GVariant* bytes = nullptr;
    g_variant_get(inner, "(tt@ay)", &channel, &index, &bytes);
    JSCValue* data = value_of(context, bytes);
    message = channel_message(context, channel, index, data);
    g_object_unref(data);
    g_variant_unref(bytes);
  } else {
    message = value_of(context, inner);
  }
  g_variant_unref(inner);
  return message;
}

// Hands the page its next message; the rest wait for their own turn of the loop.
gboolean next_turn(gpointer page_id) {
  const auto id = static_cast<std::uint64_t>(GPOINTER_TO_SIZE(page_id));
  // Looked up with find, since indexing would create an empty entry for a page that has gone.
  auto found = pages().find(id);
  if (found == pages().end()) return G_SOURCE_REMOVE;
  // Cleared first, so that take_one can schedule the turn after this one.
  found->second.turn_scheduled = false;
  take_one(id);
  return G_SOURCE_REMOVE;
}

// Delivers the oldest message, then arranges for what follows: another turn if more are waiting,
// otherwise reading from the link again.
void take_one(std::uint64_t page_id) {
  Page& state = pages()[page_id];
  if (state.inbox.empty()) return;
  // Taken off the queue before any page code runs; its references now belong to this call and are
  // released below.
  Message message = state.inbox.front();
  state.inbox.pop_front();
  // When the page no longer shows one of the program's documents, the message is discarded, but
  // its batch is still answered so that the sender is not left waiting.
  if (JSCContext* context = own_context(page_by_id(page_id))) {
    if (state.deliver) {
      JSCValue* value = std::visit(
          [context](const auto& item) { return message_value(context, item); }, message.item);
      JSCValue* done = jsc_value_function_call(state.deliver, JSC_TYPE_VALUE, value, G_TYPE_NONE);
      if (done) g_object_unref(done);
      g_object_unref(value);
    }
    jsc_context_clear_exception(context);
    g_object_unref(context);
  }
  if (auto* item = std::get_if<GVariant*>(&message.item)) g_variant_unref(*item);
  // Set on a batch's last item alone, so a batch of 3 is answered once, after the third has been
  // taken, which lets the sender pace itself.
  if (message.batch) {
    webkit_user_message_send_reply(message.batch,
                                   webkit_user_message_new(shell::wire::kDelivered, nullptr));
    g_object_unref(message.batch);
  }
  if (!state.inbox.empty() && !state.turn_scheduled) {
    state.turn_scheduled = true;
    // Default priority instead of the usual lower idle one, so waiting messages are not starved by
    // other busy sources.
    g_idle_add_full(G_PRIORITY_DEFAULT, next_turn, GSIZE_TO_POINTER(page_id), nullptr);
  }
  read_link_when_idle(page_id);
}

// Takes over the descriptors that came with the message, keeps the first as the page's new link
// and closes the others so they do not leak. A message without descriptors leaves the present link
// as it is.
void take_link(WebKitWebPage* page, WebKitUserMessage* message) {
  GUnixFDList* list = webkit_user_message_get_fd_list(message);
  gint count = 0;
  gint* fds = list ? g_unix_fd_list_steal_fds(list, &count) : nullptr;
  const std::uint64_t id = webkit_web_page_get_id(page);
  Link& link = pages()[id].link;
  for (gint i = 1; i < count; ++i) ::close(fds[i]);
  if (count > 0) {
    drop_link(link);
    link.fd = fds[0];
    // If messages are still waiting, this does nothing yet, and take_one starts the reading once
    // they are gone.
    read_link_when_idle(id);
  }
  g_free(fds);
}

// TRUE marks the message as handled; other names return FALSE and are left to WebKit's default
// handling.
gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), shell::wire::kLink) == 0) {
    take_link(page, message);
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), shell::wire::kDeliver) != 0) return FALSE;
  GVariant* batch = webkit_user_message_get_parameters(message);
  const std::uint64_t id = webkit_web_page_get_id(page);
  Page& state = pages()[id];
  // Determined before the items are added. On an idle page the first item is delivered within this
  // call and the others in later turns; otherwise the turns already under way reach the new items
  // in order.
  const bool idle = state.inbox.empty() && !state.turn_scheduled;
  const gsize count =
      batch && g_variant_is_of_type(batch, G_VARIANT_TYPE(shell::wire::kDeliverType))
          ? g_variant_n_children(batch)
          : 0;
  for (gsize i = 0; i < count; ++i) state.inbox.push_back({g_variant_get_child_value(batch, i)});
  // An empty or wrongly typed batch has no last item to carry the reply, so it is answered at
  // once.
  if (count == 0) {
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new(shell::wire::kDelivered, nullptr));
    return TRUE;
  }
  // The extra reference keeps the message alive until take_one replies to it.
  state.inbox.back().batch = WEBKIT_USER_MESSAGE(g_object_ref(message));
  if (idle) take_one(id);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
  // Runs when the page object is destroyed and can no longer be asked for its id, so the id is
  // bound in advance. It releases what the entry owns; batches still queued are dropped without a
  // reply.
  g_object_weak_ref(
      G_OBJECT(page),
      [](gpointer page_id, GObject*) {
        auto found = pages().find(GPOINTER_TO_SIZE(page_id));
        if (found == pages().end()) return;
        if (found->second.top) g_object_unref(found->second.top);
        if (found->second.settle) g_object_unref(found->second.settle);
        if (found->second.deliver) g_object_unref(found->second.deliver);
        drop_link(found->second.link);
        for (Message& m : found->second.inbox) {
          if (auto* item = std::get_if<GVariant*>(&m.item)) g_variant_unref(*item);
          if (m.batch) g_object_unref(m.batch);
        }
        pages().erase(found);
      },
      GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}

}  // namespace

// WebKit calls this once the library is loaded into the web process. The user data is the origin
// of the program's pages; without a string there the origin stays empty, is_own_address accepts
// nothing, and no document gets the bridge.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* web_extension, const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING))
    asset_origin() = g_variant_get_string(data, nullptr);
  extension() = web_extension;
  g_signal_connect(web_extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  // The default world is the one the page's own scripts run in, so what the bootstrap defines on
  // window is visible to them.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
