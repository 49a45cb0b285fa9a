// The frameless main window: its operations, moving by the page's drag region, resizing by its
// edges, and the icon.
#include "platform/linux/shell_impl.h"

namespace {
// Hit-testing measures this band inside the web view's allocation, not the window's, so while the
// window is not maximized the page never gets pointer presses or motion within 5 pixels of its
// edges.
constexpr int kEdge = 5;  // width of the frameless window's resize borders, in pixels
}

Status GtkShell::Impl::show() {
  gtk_widget_show(win);
  return {};
}
Status GtkShell::Impl::unminimize() {
  gtk_window_deiconify(GTK_WINDOW(win));
  return {};
}
Status GtkShell::Impl::focus() {
  gtk_window_present(GTK_WINDOW(win));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return {};
}
Status GtkShell::Impl::minimize() {
  gtk_window_iconify(GTK_WINDOW(win));
  return {};
}
Status GtkShell::Impl::hide() {
  gtk_widget_hide(win);
  return {};
}
Result<bool> GtkShell::Impl::is_maximized() {
  // max_requested holds the last maximize or unmaximize request until the window-state-event
  // handler in make_window clears it. Until then the request is reported, not GTK's current state,
  // so a query right after maximize() already answers true.
  return max_requested.value_or(gtk_window_is_maximized(GTK_WINDOW(win)) != FALSE);
}
Status GtkShell::Impl::maximize() {
  max_requested = true;
  gtk_window_maximize(GTK_WINDOW(win));
  return {};
}
Status GtkShell::Impl::unmaximize() {
  max_requested = false;
  gtk_window_unmaximize(GTK_WINDOW(win));
  return {};
}

// Reads the screen coordinates of the default seat's pointer. It returns false, leaving x and y
// untouched, when the display has no seat or the seat has no pointer.
bool GtkShell::Impl::pointer_at(int* x, int* y) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(win));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  gdk_device_get_position(pointer, nullptr, x, y);
  return true;
}

void GtkShell::Impl::start_move() {
  // press_x and press_y must already hold the root coordinates of the triggering press, because
  // GTK starts the move from that point with button 1.
  gtk_window_begin_move_drag(GTK_WINDOW(win), 1, press_x, press_y, GDK_CURRENT_TIME);
}

void GtkShell::Impl::toggle_max() {
  // Dereferencing is sound here because is_maximized always returns a value. The Status of
  // maximize or unmaximize is dropped.
  if (*is_maximized())
    unmaximize();
  else
    maximize();
}

// Resize borders of the frameless window, taken before the page sees the pointer.
std::optional<GdkWindowEdge> GtkShell::Impl::edge_at(double x, double y) {
  // This uses GTK's actual maximized state, not max_requested, so the borders return only once the
  // window manager reports the window restored.
  if (gtk_window_is_maximized(GTK_WINDOW(win))) return std::nullopt;
  int w = gtk_widget_get_allocated_width(GTK_WIDGET(view));
  int hgt = gtk_widget_get_allocated_height(GTK_WIDGET(view));
  // Corners are tested before sides, so a corner wins. For example, with an 800-pixel-wide view, x
  // = 2 and y = 3 set l and t and give NORTH_WEST, while r needs x >= 795.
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

gboolean GtkShell::Impl::on_motion(GdkEventMotion* e) {
  auto edge = edge_at(e->x, e->y);
  // at_edge records whether this handler last set a resize cursor. Leaving the band therefore
  // restores the default cursor exactly once, and other motion passes to the page untouched.
  if (!edge && !at_edge) return FALSE;
  // The entries follow the order of the GdkWindowEdge values, because the edge value indexes this
  // array.
  static const char* kCursor[] = {"nw-resize", "n-resize",  "ne-resize", "w-resize",
                                  "e-resize",  "sw-resize", "s-resize",  "se-resize"};
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(view));
  GdkCursor* c =
      edge ? gdk_cursor_new_from_name(gdk_window_get_display(gw), kCursor[*edge]) : nullptr;
  gdk_window_set_cursor(gw, c);
  if (c) g_object_unref(c);
  at_edge = edge.has_value();
  // TRUE claims the motion while over a border, so the page does not react to it.
  return edge ? TRUE : FALSE;
}

gboolean GtkShell::Impl::on_press(GdkEventButton* e) {
  // Only a single left press starts a resize. Double presses and other buttons go to the page.
  if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
  auto edge = edge_at(e->x, e->y);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(win), *edge, 1, static_cast<int>(e->x_root),
                               static_cast<int>(e->y_root), e->time);
  return TRUE;
}

// Both handlers receive this Impl as their data pointer, so the Impl must outlive the view's
// signal connections.
void GtkShell::Impl::connect_edges() {
  g_signal_connect(view, "motion-notify-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventMotion* e, gpointer self) -> gboolean {
                     return static_cast<Impl*>(self)->on_motion(e);
                   }),
                   this);
  g_signal_connect(view, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                     return static_cast<Impl*>(self)->on_press(e);
                   }),
                   this);
}

// An image that does not load is left out; without any the window has no icon.
void GtkShell::Impl::set_icons() {
  // The list takes its own reference to each pixbuf before the loader is released.
  // g_list_free_full then drops those references once GTK has the default list.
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

void GtkShell::Impl::make_window() {
  set_icons();
  // set_icons runs before the window is created so that the new window picks up the default icon
  // list.
  win = gtk_application_window_new(app);
  GtkWindow* w = GTK_WINDOW(win);
  gtk_window_set_title(w, cfg.title.c_str());
  gtk_window_set_default_size(w, cfg.width, cfg.height);
  GdkGeometry geom{};
  geom.min_width = cfg.min_width;
  geom.min_height = cfg.min_height;
  gtk_window_set_geometry_hints(w, nullptr, &geom, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  // Without decorations there is no title bar or border, which is why moving and resizing are
  // handled in this file.
  gtk_window_set_decorated(w, FALSE);
  g_signal_connect(win, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* me = static_cast<Impl*>(self);
                     // Returning TRUE from delete-event stops the close, so a false close_request
                     // keeps the window open.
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
  // When GTK destroys the window, the view it contains goes with it, so both pointers are cleared
  // together.
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* me = static_cast<Impl*>(self);
                     me->win = nullptr;
                     me->view = nullptr;
                   }),
                   this);
}

// The order matters. view must be set before connect_edges attaches to it, and focus is grabbed
// only after the window is shown and presented.
void GtkShell::Impl::hold_view(WebKitWebView* v) {
  view = v;
  GtkWindow* w = GTK_WINDOW(win);
  connect_edges();
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, cfg.start_url.c_str());
  gtk_widget_show_all(win);
  gtk_window_present(w);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}
