#include "platform/linux/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/linux/bridge_js.h"
#include "platform/origin.h"

namespace {

constexpr const char* kWorld = "tillvane-bridge";
constexpr int kEdge = 5;  // width of the frameless window's resize borders, in pixels

std::string fill(std::string text, const std::string& api, const std::string& drag) {
  for (auto [from, to] : {std::pair<std::string, std::string>{"@API@", api}, {"@DRAG@", drag}})
    for (size_t i = text.find(from); i != std::string::npos; i = text.find(from, i + to.size()))
      text.replace(i, from.size(), to);
  return text;
}

std::string take_string(JSCValue* arr, unsigned i) {
  JSCValue* v = jsc_value_object_get_property_at_index(arr, i);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s;
    g_free(s);
  }
  if (v) g_object_unref(v);
  return out;
}

// The system's own text for a failed start: GLib wraps it in a sentence of its own, but its
// error code names the errno.
std::string spawn_error_text(const GError* err) {
  if (!err) return "cannot start the file manager";
  static constexpr std::pair<int, int> kErrno[] = {
      {G_SPAWN_ERROR_ACCES, EACCES},
      {G_SPAWN_ERROR_PERM, EPERM},
      {G_SPAWN_ERROR_TOO_BIG, E2BIG},
      {G_SPAWN_ERROR_NOEXEC, ENOEXEC},
      {G_SPAWN_ERROR_NAMETOOLONG, ENAMETOOLONG},
      {G_SPAWN_ERROR_NOENT, ENOENT},
      {G_SPAWN_ERROR_NOMEM, ENOMEM},
      {G_SPAWN_ERROR_NOTDIR, ENOTDIR},
      {G_SPAWN_ERROR_LOOP, ELOOP},
      {G_SPAWN_ERROR_TXTBUSY, ETXTBSY},
      {G_SPAWN_ERROR_IO, EIO},
      {G_SPAWN_ERROR_NFILE, ENFILE},
      {G_SPAWN_ERROR_MFILE, EMFILE},
      {G_SPAWN_ERROR_INVAL, EINVAL},
      {G_SPAWN_ERROR_ISDIR, EISDIR},
      {G_SPAWN_ERROR_LIBBAD, ELIBBAD},
  };
  if (err->domain == G_SPAWN_ERROR)
    for (auto [code, e] : kErrno)
      if (err->code == code) return g_strerror(e);
  return err->message;
}

// Gives up the single-instance name and waits until the bus has done so, so that the program
// started next owns it instead of handing over to this one.
void release_name(GtkApplication* app, const std::string& name) {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app));
  if (!bus) return;
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (r) g_variant_unref(r);
}

}  // namespace

struct GtkShell::Impl : MainWindow {
  ShellConfig cfg;
  ShellHandlers h;
  GtkApplication* app = nullptr;
  GtkWidget* win = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebsiteDataManager* data = nullptr;
  bool started = false;
  int exit_code = 0;
  std::string restart_exe;
  bool at_edge = false;

  bool app_page() const {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && has_origin(uri, cfg.app_origin);
  }

  bool frame_may_show(const char* uri) const {
    std::string_view u = uri ? uri : "";
    if (u == "about:blank" || u == "about:srcdoc" || has_origin(u, cfg.app_origin)) return true;
    for (const std::string& o : cfg.frame_origins)
      if (has_origin(u, o)) return true;
    return false;
  }

  // MainWindow
  PlatResult show() override {
    gtk_widget_show(win);
    return {};
  }
  PlatResult unminimize() override {
    gtk_window_deiconify(GTK_WINDOW(win));
    return {};
  }
  PlatResult focus() override {
    gtk_window_present(GTK_WINDOW(win));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return {};
  }
  PlatResult minimize() override {
    gtk_window_iconify(GTK_WINDOW(win));
    return {};
  }
  PlatResult hide() override {
    gtk_widget_hide(win);
    return {};
  }
  // The window manager confirms a (un)maximise later; until then the request is the answer, so
  // two quick toggles undo each other.
  std::optional<bool> max_requested;

  std::expected<bool, std::string> is_maximized() override {
    return max_requested.value_or(gtk_window_is_maximized(GTK_WINDOW(win)) != FALSE);
  }
  PlatResult maximize() override {
    max_requested = true;
    gtk_window_maximize(GTK_WINDOW(win));
    return {};
  }
  PlatResult unmaximize() override {
    max_requested = false;
    gtk_window_unmaximize(GTK_WINDOW(win));
    return {};
  }
  PlatResult set_zoom(double factor) override {
    webkit_web_view_set_zoom_level(view, factor);
    return {};
  }
  void clear_web_data(std::function<void(PlatResult)> done) override {
    auto* cb = new std::function<void(PlatResult)>(std::move(done));
    webkit_website_data_manager_clear(
        data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer p) {
          std::unique_ptr<std::function<void(PlatResult)>> fn(
              static_cast<std::function<void(PlatResult)>*>(p));
          GError* err = nullptr;
          if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(src), res,
                                                       &err)) {
            (*fn)({});
          } else {
            std::string msg = err ? err->message : "clearing web data failed";
            g_clear_error(&err);
            (*fn)(std::unexpected(msg));
          }
        },
        cb);
  }

  // Where the press on the drag region was, so the window follows the pointer from there.
  int press_x = 0, press_y = 0;

  bool pointer_at(int* x, int* y) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(win));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    gdk_device_get_position(pointer, nullptr, x, y);
    return true;
  }

  void start_move() {
    gtk_window_begin_move_drag(GTK_WINDOW(win), 1, press_x, press_y, GDK_CURRENT_TIME);
  }

  void toggle_max() {
    if (*is_maximized())
      unmaximize();
    else
      maximize();
  }

  // The bridge's one message handler: a call, a drag-region press, or its double press.
  gboolean on_message(JSCValue* msg, WebKitScriptMessageReply* reply) {
    JSCContext* ctx = jsc_value_get_context(msg);
    std::string kind, cmd, args, origin;
    if (jsc_value_is_array(msg)) {
      kind = take_string(msg, 0);
      cmd = take_string(msg, 1);
      args = take_string(msg, 2);
      origin = take_string(msg, 3);
    }
    // Only the top page of the app's own origin gets the script that sends these; check anyway.
    if (origin != cfg.app_origin || !app_page()) {
      webkit_script_message_reply_return_error_message(reply, "forbidden");
      return TRUE;
    }
    if (kind == "invoke") {
      webkit_script_message_reply_ref(reply);
      g_object_ref(ctx);
      h.invoke(cmd, args, [reply, ctx](bool ok, std::string text) {
        if (ok) {
          JSCValue* v = jsc_value_new_string(ctx, text.c_str());
          webkit_script_message_reply_return_value(reply, v);
          g_object_unref(v);
        } else {
          webkit_script_message_reply_return_error_message(reply, text.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(ctx);
      });
      return TRUE;
    }
    if (kind == "press")
      pointer_at(&press_x, &press_y);
    else if (kind == "drag")
      start_move();
    else if (kind == "toggle-max")
      toggle_max();
    JSCValue* v = jsc_value_new_null(ctx);
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    return TRUE;
  }

  gboolean on_policy(WebKitPolicyDecision* d, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(d));
    WebKitURIRequest* r = webkit_navigation_action_get_request(a);
    if (frame_may_show(webkit_uri_request_get_uri(r))) return FALSE;
    webkit_policy_decision_ignore(d);
    return TRUE;
  }

  // The top page stays on the app origin; frame origins are for frames only. The policy check
  // cannot tell a frame's navigation from the top page's, so a top page of a frame origin is
  // replaced as soon as it commits (it never gets the bridge: the scripts and the native side
  // both check the origin).
  void on_load(WebKitLoadEvent ev) {
    if (ev != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    std::string_view u = uri ? uri : "";
    if (u.empty() || u == "about:blank" || has_origin(u, cfg.app_origin)) return;
    webkit_web_view_stop_loading(view);
    webkit_web_view_load_uri(view, cfg.start_url.c_str());
  }

  void serve(WebKitURISchemeRequest* req) {
    const char* uri = webkit_uri_scheme_request_get_uri(req);
    std::optional<Served> s;
    if (uri && has_origin(uri, cfg.app_origin)) {
      std::string_view u = uri;
      size_t start = u.find('/', u.find("://") + 3);
      s = h.serve(start == std::string_view::npos ? "/" : u.substr(start));
    }
    if (!s) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(req, err);
      g_error_free(err);
      return;
    }
    gsize n = s->bytes.size();
    gpointer copy = g_memdup2(s->bytes.data(), n);
    GInputStream* in = g_memory_input_stream_new_from_data(copy, static_cast<gssize>(n), g_free);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(in, static_cast<gint64>(n));
    webkit_uri_scheme_response_set_content_type(resp, s->media_type.c_str());
    webkit_uri_scheme_response_set_status(resp, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(in);
  }

  // Resize borders of the frameless window, taken before the page sees the pointer.
  std::optional<GdkWindowEdge> edge_at(double x, double y) {
    if (gtk_window_is_maximized(GTK_WINDOW(win))) return std::nullopt;
    int w = gtk_widget_get_allocated_width(GTK_WIDGET(view));
    int hgt = gtk_widget_get_allocated_height(GTK_WIDGET(view));
    bool l = x < kEdge, r = x >= w - kEdge, t = y < kEdge, b = y >= hgt - kEdge;
    if (t && l) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (t && r) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (b && l) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (b && r) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (t) return GDK_WINDOW_EDGE_NORTH;
    if (b) return GDK_WINDOW_EDGE_SOUTH;
    if (l) return GDK_WINDOW_EDGE_WEST;
    if (r) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
  }

  gboolean on_motion(GdkEventMotion* e) {
    auto edge = edge_at(e->x, e->y);
    if (!edge && !at_edge) return FALSE;
    static const char* kCursor[] = {"nw-resize", "n-resize",  "ne-resize", "w-resize",
                                    "e-resize",  "sw-resize", "s-resize",  "se-resize"};
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(view));
    GdkCursor* c =
        edge ? gdk_cursor_new_from_name(gdk_window_get_display(gw), kCursor[*edge]) : nullptr;
    gdk_window_set_cursor(gw, c);
    if (c) g_object_unref(c);
    at_edge = edge.has_value();
    return edge ? TRUE : FALSE;
  }

  gboolean on_press(GdkEventButton* e) {
    if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
    auto edge = edge_at(e->x, e->y);
    if (!edge) return FALSE;
    gtk_window_begin_resize_drag(GTK_WINDOW(win), *edge, 1, static_cast<int>(e->x_root),
                                 static_cast<int>(e->y_root), e->time);
    return TRUE;
  }

  WebKitWebView* make_view() {
    if (!cfg.web_data_dir.empty())
      data = webkit_website_data_manager_new("base-data-directory", cfg.web_data_dir.c_str(),
                                             "base-cache-directory",
                                             (cfg.web_data_dir + "/cache").c_str(), nullptr);
    else
      data = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sm, cfg.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, cfg.scheme.c_str());
    webkit_web_context_register_uri_scheme(
        ctx, cfg.scheme.c_str(),
        [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->serve(r); }, this,
        nullptr);

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(
        ucm, cfg.api_name.c_str(), kWorld);
    std::string signal = "script-message-with-reply-received::" + cfg.api_name;
    g_signal_connect(ucm, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* v,
                                    WebKitScriptMessageReply* r, gpointer self) -> gboolean {
                       return static_cast<Impl*>(self)->on_message(v, r);
                     }),
                     this);
    std::string allow = cfg.app_origin + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    std::string page_js = fill(kPageApiJs, cfg.api_name, cfg.drag_attr);
    std::string bridge_js = fill(kBridgeJs, cfg.api_name, cfg.drag_attr);
    WebKitUserScript* page =
        webkit_user_script_new(page_js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    WebKitUserScript* bridge = webkit_user_script_new_for_world(
        bridge_js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, allow_list, nullptr);
    webkit_user_content_manager_add_script(ucm, bridge);
    webkit_user_content_manager_add_script(ucm, page);
    webkit_user_script_unref(bridge);
    webkit_user_script_unref(page);

    WebKitSettings* st = webkit_settings_new();
    if (cfg.no_gpu)
      webkit_settings_set_hardware_acceleration_policy(st,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* v = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                           "user-content-manager", ucm, "settings", st, nullptr));
    g_object_unref(st);
    g_object_unref(ucm);
    g_object_unref(ctx);

    g_signal_connect(v, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                    WebKitPolicyDecisionType t, gpointer self) -> gboolean {
                       return static_cast<Impl*>(self)->on_policy(d, t);
                     }),
                     this);
    g_signal_connect(v, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer self) {
                       static_cast<Impl*>(self)->on_load(ev);
                     }),
                     this);
    g_signal_connect(v, "motion-notify-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventMotion* e, gpointer self) -> gboolean {
                       return static_cast<Impl*>(self)->on_motion(e);
                     }),
                     this);
    g_signal_connect(v, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                       return static_cast<Impl*>(self)->on_press(e);
                     }),
                     this);
    return v;
  }

  // An image that does not load is left out; without any the window has no icon.
  void set_icons() {
    GList* list = nullptr;
    for (const std::string& png : cfg.icon_pngs) {
      GdkPixbufLoader* ld = gdk_pixbuf_loader_new_with_type("png", nullptr);
      if (!ld) continue;
      bool ok = gdk_pixbuf_loader_write(ld, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                        nullptr) &&
                gdk_pixbuf_loader_close(ld, nullptr);
      GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(ld) : nullptr;
      if (pb) list = g_list_append(list, g_object_ref(pb));
      g_object_unref(ld);
    }
    if (list) gtk_window_set_default_icon_list(list);
    g_list_free_full(list, g_object_unref);
  }

  void make_window() {
    set_icons();
    win = gtk_application_window_new(app);
    GtkWindow* w = GTK_WINDOW(win);
    gtk_window_set_title(w, cfg.title.c_str());
    gtk_window_set_default_size(w, cfg.width, cfg.height);
    GdkGeometry geom{};
    geom.min_width = cfg.min_width;
    geom.min_height = cfg.min_height;
    gtk_window_set_geometry_hints(w, nullptr, &geom, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(w, FALSE);
    g_signal_connect(win, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       auto* me = static_cast<Impl*>(self);
                       return me->h.close_request() ? FALSE : TRUE;
                     }),
                     this);
    g_signal_connect(win, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                       if (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
                         static_cast<Impl*>(self)->max_requested.reset();
                       return FALSE;
                     }),
                     this);
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* me = static_cast<Impl*>(self);
                       me->win = nullptr;
                       me->view = nullptr;
                     }),
                     this);
    view = make_view();
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, cfg.start_url.c_str());
    gtk_widget_show_all(win);
    gtk_window_present(w);
    gtk_widget_grab_focus(GTK_WIDGET(view));
  }

  void on_activate() {
    if (started) {
      h.second_instance();
      return;
    }
    started = true;
    make_window();
    h.setup();
  }
};

GtkShell::GtkShell(ShellConfig cfg, ShellHandlers handlers) : impl_(std::make_unique<Impl>()) {
  impl_->cfg = std::move(cfg);
  impl_->h = std::move(handlers);
}

GtkShell::~GtkShell() {
  if (impl_->data) g_object_unref(impl_->data);
  if (impl_->app) g_object_unref(impl_->app);
}

int GtkShell::run(std::string* error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    *error = "cannot open display";
    return 1;
  }
  // GTK took the user's locale; numbers we print or parse keep the C form.
  setlocale(LC_NUMERIC, "C");
  impl_->app = gtk_application_new(impl_->cfg.app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(impl_->app, "activate", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                     static_cast<Impl*>(self)->on_activate();
                   }),
                   impl_.get());
  GError* err = nullptr;
  if (!g_application_register(G_APPLICATION(impl_->app), nullptr, &err)) {
    *error = err ? err->message : "registration failed";
    g_clear_error(&err);
    return 1;
  }
  if (impl_->h.on_sigusr2)
    g_unix_signal_add(
        SIGUSR2,
        [](gpointer self) -> gboolean {
          static_cast<Impl*>(self)->h.on_sigusr2();
          return G_SOURCE_CONTINUE;
        },
        impl_.get());
  // The launch's own arguments never reach the running instance.
  char* argv0[] = {const_cast<char*>("tillvane"), nullptr};
  int status = g_application_run(G_APPLICATION(impl_->app), 1, argv0);
  // The web view's helper processes end with the window, not at process exit.
  if (impl_->win) gtk_widget_destroy(impl_->win);
  if (!impl_->restart_exe.empty()) release_name(impl_->app, impl_->cfg.app_id);
  return status != 0 ? status : impl_->exit_code;
}

const std::string& GtkShell::restart_exe() const {
  return impl_->restart_exe;
}

void GtkShell::emit(std::string_view event, std::string_view payload_json) {
  if (!impl_->app_page()) return;
  std::string detail = "{\"event\":";
  // Event names are fixed words of ours; the payload is JSON text already.
  detail += "\"" + std::string(event) + "\",\"payload\":" + std::string(payload_json) + "}";
  GVariantDict d;
  g_variant_dict_init(&d, nullptr);
  g_variant_dict_insert(&d, "d", "s", detail.c_str());
  std::string body = fill(kEmitJs, impl_->cfg.api_name, impl_->cfg.drag_attr);
  webkit_web_view_call_async_javascript_function(impl_->view, body.c_str(), -1,
                                                 g_variant_dict_end(&d), kWorld, nullptr, nullptr,
                                                 nullptr, nullptr);
}

MainWindow* GtkShell::main_window() {
  return impl_->win ? impl_.get() : nullptr;
}

PlatResult GtkShell::open_folder(const std::string& folder) {
  // An argument vector, no shell; without DO_NOT_REAP_CHILD GLib reaps the child itself.
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(folder.c_str()), nullptr};
  GError* err = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &err)) {
    std::string msg = spawn_error_text(err);
    g_clear_error(&err);
    return std::unexpected(msg);
  }
  return {};
}

void GtkShell::exit(int code) {
  impl_->exit_code = code;
  if (!impl_->app) {
    std::fflush(stdout);
    std::exit(code);
  }
  g_application_quit(G_APPLICATION(impl_->app));
}

void GtkShell::post(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void GtkShell::restart(const std::string& exe) {
  impl_->restart_exe = exe;
  exit(0);
}
