// The yardstick of bench_startup: the least a WebKitGTK window can do, a blank page from a
// custom scheme, painted without hardware acceleration as the program paints. Prints "loaded"
// once the page has loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* ctx = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(
      ctx, "blank",
      [](WebKitURISchemeRequest* r, gpointer) {
        static const char kPage[] = "<!doctype html><html><body></body></html>";
        GInputStream* in = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
        webkit_uri_scheme_request_finish(r, in, sizeof kPage - 1, "text/html");
        g_object_unref(in);
      },
      nullptr, nullptr);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1300, 800);
  WebKitSettings* st = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(st, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "settings", st, nullptr));
  g_object_unref(st);
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer) {
                     if (ev != WEBKIT_LOAD_FINISHED) return;
                     std::printf("loaded\n");
                     std::fflush(stdout);
                   }),
                   nullptr);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "blank://localhost/");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
