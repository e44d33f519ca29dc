// Baseline for the shell benchmarks: a bare WebKitGTK window with one custom scheme, no shell. Its
// page measures fetch round trips to the scheme (the reference), script-message round trips with a
// reply (WebKit's other way to native code, for comparison) and its own first paint, posts the
// figures back, and the program prints them as one JSON line and exits. With --idle it shows a
// plain page and stays until it is ended: the memory a bare web view takes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kPage =
    R"(<!doctype html><html><head><title>bare</title></head><body><div id=root>bare</div>
<script>
// The load event's end, read the same way for the program's page.
const firstPaint = new Promise((r) => addEventListener("load", () => setTimeout(() => r(performance.timeOrigin + performance.getEntriesByType("navigation")[0].loadEventEnd), 0)));
const call = () => fetch("bare-ipc://localhost/invoke", { method: "POST", body: "{}", headers: { "Content-Type": "application/json" } }).then((r) => r.json());
const message = () => window.webkit.messageHandlers.invoke.postMessage("{}").then(JSON.parse);
// Batches of 40 calls each: the page's clock ticks in whole milliseconds.
async function measure(call) {
  for (let i = 0; i < 50; i++) await call();
  const batches = [];
  for (let b = 0; b < 100; b++) {
    const start = performance.now();
    for (let i = 0; i < 40; i++) await call();
    batches.push((performance.now() - start) / 40);
  }
  return batches;
}
(async () => {
  const paintedAt = await firstPaint;
  const batches = await measure(call);
  const messageBatches = await measure(message);
  await fetch("bare-ipc://localhost/result", { method: "POST", body: JSON.stringify({ paintedAt, batches, messageBatches }) });
})();
</script></body></html>)";

// Finishes a request with `body`, for both schemes. The stream gets its own copy, released by
// g_free, because WebKit may read it after the caller's string is gone.
void answer(WebKitURISchemeRequest* request, const std::string& body, const char* type) {
  GInputStream* stream = g_memory_input_stream_new_from_data(
      g_strdup(body.c_str()), static_cast<gssize>(body.size()), g_free);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  // The response takes ownership of the headers, so they are not released here, unlike the
  // response and the stream.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The same markup as the measuring page without its script, so the memory figure holds no traces
// of the calls.
constexpr const char* kIdlePage =
    R"(<!doctype html><html><head><title>bare</title></head><body><div id=root>bare</div></body></html>)";

// Any path other than /idle.html gets the measuring page.
void on_page(WebKitURISchemeRequest* request, gpointer) {
  const bool idle = g_strcmp0(webkit_uri_scheme_request_get_path(request), "/idle.html") == 0;
  answer(request, idle ? kIdlePage : kPage, "text/html");
}

// Every path but /result is answered at once with the smallest JSON value, without reading the
// body, so that the round trip is almost all WebKit's own cost.
void on_ipc(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/result") {
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    std::string text;
    char chunk[4096];
    gssize n;
    // A request without a body leaves `text` empty. The loop ends at the end of the stream (0) as
    // well as on a read error (-1).
    while (body && (n = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr)) > 0)
      text.append(chunk, static_cast<std::size_t>(n));
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    // The reply is handed over before the main loop is told to quit; gtk_main then returns and
    // main ends with 0.
    answer(request, "null", "application/json");
    gtk_main_quit();
    return;
  }
  answer(request, "1", "application/json");
}

// The counterpart of on_ipc for script messages: the reply settles the promise that postMessage
// returned, and the page parses the string "1" as JSON, as it does with the fetch reply.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "1");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  // TRUE tells WebKit that the message has been handled and the reply is taken care of.
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  // Both schemes and their security settings are in place before the page is loaded, since the
  // first request already goes to "bare".
  webkit_web_context_register_uri_scheme(context, "bare", on_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "bare-ipc", on_ipc, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"bare", "bare-ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    // Lets the page's fetch cross from one custom scheme to the other; the reply's allow-origin
    // header is needed as well.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1060, 720);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // "invoke" after the colons has to match the handler name registered below and the one the page
  // uses. Connecting first means that no message can arrive without a receiver.
  g_signal_connect(content, "script-message-with-reply-received::invoke", G_CALLBACK(on_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "invoke",
                                                                         nullptr);
  // Created through g_object_new because the context and the content manager can be set only at
  // construction.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  // The view holds its own reference to the content manager from here on.
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Looked at after gtk_init, which removes the options GTK itself understands from argv.
  const bool idle = argc > 1 && g_strcmp0(argv[1], "--idle") == 0;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                           idle ? "bare://localhost/idle.html" : "bare://localhost/index.html");
  gtk_widget_show_all(window);
  // Runs until on_ipc has received the figures. The idle page sends none, so with --idle the loop
  // goes on until the process is ended.
  gtk_main();
  return 0;
}
