// The yardstick of bench_bridge: the least a WebKitGTK script-message round trip costs. The
// page posts a message, the handler answers by evaluating script in the page, N times; then it
// prints "echo_us" and the microseconds they took, and the program exits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Filled in main before the page is loaded and read by the scheme handler on each request. It is a
// global because that handler is a lambda with no captures and is registered with no user data.
std::string g_page;

// The script counts replies in i. The first 50 round trips are a warm-up, and timing starts when i
// reaches 50. It keeps posting while i < 50 + n, so exactly n round trips are timed. It then posts
// "done " followed by the elapsed time, converted from milliseconds to whole microseconds.
std::string page(int n) {
  return "<!doctype html><html><body><script>\n"
         "const h = window.webkit.messageHandlers.echo, n = " +
         std::to_string(n) +
         ";\n"
         "let i = 0, t0 = 0;\n"
         "window.__echo = function () {\n"
         "  i++;\n"
         "  if (i === 50) t0 = performance.now();\n"
         "  if (i < 50 + n) { h.postMessage(''); return; }\n"
         "  h.postMessage('done ' + Math.round((performance.now() - t0) * 1000));\n"
         "};\n"
         "h.postMessage('');\n"
         "</script></body></html>";
}

// `view` is the user data given when the signal is connected. Any message not starting with "done
// " is answered by running __echo() in the page, which closes one round trip.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* res, gpointer view) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(res));
  // A null text becomes empty, which takes the echo branch below.
  std::string msg = text ? text : "";
  g_free(text);
  // rfind at position 0 is a prefix test. Adding 5 skips "done ", so only the figure follows
  // "echo_us ", the marker bench_bridge reads.
  if (msg.rfind("done ", 0) == 0) {
    std::printf("echo_us %s\n", msg.c_str() + 5);
    std::fflush(stdout);
    gtk_main_quit();
    return;
  }
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "__echo()", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // A missing, non-numeric or non-positive argument falls back to 2000. For example, "abc" gives
  // atoi 0, and 0 becomes 2000.
  int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  g_page = page(n > 0 ? n : 2000);
  WebKitWebContext* ctx = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(
      ctx, "echo",
      [](WebKitURISchemeRequest* r, gpointer) {
        GInputStream* in =
            g_memory_input_stream_new_from_data(g_page.data(), g_page.size(), nullptr);
        webkit_uri_scheme_request_finish(r, in, g_page.size(), "text/html");
        g_object_unref(in);
      },
      nullptr, nullptr);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1300, 800);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
  // The handler is connected and registered before the load below, so the page's first postMessage
  // already reaches on_message.
  g_signal_connect(ucm, "script-message-received::echo", G_CALLBACK(on_message), view);
  webkit_user_content_manager_register_script_message_handler(ucm, "echo");
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "echo://localhost/");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
