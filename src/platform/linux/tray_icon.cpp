// The tray icon on Linux: a GtkStatusIcon with its menu. GtkStatusIcon is deprecated but it is
// what X11 tray hosts embed; nothing else here needs the deprecated parts.
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include "platform/linux/shell_impl.h"

namespace {

// Sends one line to the probe; a null pointer and an empty function both mean no probe, so callers
// pass the tray's probe as it is.
void tell(std::function<void(std::string_view)>* probe, const std::string& line) {
  if (probe && *probe) (*probe)(line);
}

// "id:text" per entry, "-" for a separator, a check item's mark as "[x]" or "[ ]".
std::string describe(GtkTrayMenu& m) {
  std::string out;
  // Walks the menu's widgets in their shown order rather than the entries vector, which holds no
  // separators; e.g. an item "open" labelled Open, a separator and a checked item "pin" labelled
  // Pin give "open:Open|-|pin:Pin[x]".
  GList* kids = gtk_container_get_children(GTK_CONTAINER(m.widget));
  size_t i = 0;
  for (GList* k = kids; k; k = k->next, ++i) {
    if (!out.empty()) out += "|";
    if (GTK_IS_SEPARATOR_MENU_ITEM(k->data)) {
      out += "-";
      continue;
    }
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(k->data));
    // The id is the "tray-id" data that make_tray_menu attached; an item without it shows as an
    // empty id before the colon.
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(k->data), "tray-id"));
    out += std::string(id ? id : "") + ":" + (label ? label : "");
    if (GTK_IS_CHECK_MENU_ITEM(k->data))
      out += gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(k->data)) ? "[x]" : "[ ]";
  }
  // Only the list cells are freed; the child widgets stay owned by the menu.
  g_list_free(kids);
  return out;
}

// GTK hands back a new copy, or null when no tooltip is set, which becomes empty text.
std::string tooltip_of(GtkStatusIcon* si) {
  gchar* tip = gtk_status_icon_get_tooltip_text(si);
  std::string out = tip ? tip : "";
  g_free(tip);
  return out;
}

// The widest of the default window icons, with a reference taken so the caller owns it and must
// unref it; null when no default icon is set.
GdkPixbuf* default_icon() {
  GList* list = gtk_window_get_default_icon_list();
  GdkPixbuf* best = nullptr;
  // A strictly wider icon replaces the best one, so among equal widths the first in the list is
  // kept.
  for (GList* l = list; l; l = l->next)
    if (!best || gdk_pixbuf_get_width(GDK_PIXBUF(l->data)) > gdk_pixbuf_get_width(best))
      best = GDK_PIXBUF(l->data);
  if (best) g_object_ref(best);
  g_list_free(list);
  return best;
}

}  // namespace

// Reports "embedded x y width height" only once a tray host holds the icon and GTK can give its
// area; otherwise it says nothing.
void GtkTray::Icon::tell_place(GtkStatusIcon* si) {
  GdkRectangle r{};
  if (!gtk_status_icon_is_embedded(si) || !gtk_status_icon_get_geometry(si, nullptr, &r, nullptr))
    return;
  tell(tray->probe, "embedded " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                        std::to_string(r.width) + " " + std::to_string(r.height));
}

// Raises `updating` around the change so the "activate" that GTK emits when the mark changes is
// ignored by the item's click handler instead of being taken as a click.
void GtkTrayCheck::show_mark() {
  updating = true;
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), mark);
  updating = false;
}

// The only way the program changes a mark; it always succeeds here.
Status GtkTrayCheck::set_checked(bool on) {
  mark = on;
  show_mark();
  return {};
}

// Null for an id that is not a check item of this menu, plain items included.
TrayCheckItem* GtkTrayMenu::check_item(std::string_view id) {
  auto it = checks.find(id);
  return it == checks.end() ? nullptr : it->second.get();
}

Result<TrayMenu*> GtkTray::make_tray_menu(const std::vector<TrayEntry>& entries) {
  auto m = std::make_unique<GtkTrayMenu>();
  m->probe = probe;
  m->widget = gtk_menu_new();
  // Takes ownership of the floating menu, so it lives until close() destroys and unrefs it,
  // whether or not an icon shows it.
  g_object_ref_sink(m->widget);
  for (const TrayEntry& e : entries) {
    GtkWidget* w = nullptr;
    GtkTrayCheck* check = nullptr;
    if (e.kind == TrayEntryKind::Separator) {
      w = gtk_separator_menu_item_new();
    } else if (e.kind == TrayEntryKind::Check) {
      w = gtk_check_menu_item_new_with_label(e.text.c_str());
      auto c = std::make_unique<GtkTrayCheck>();
      c->item = w;
      c->mark = e.checked;
      // The first mark is shown before the click handler is connected, so this change reaches no
      // handler.
      c->show_mark();
      check = c.get();
      m->checks[e.id] = std::move(c);
    } else {
      w = gtk_menu_item_new_with_label(e.text.c_str());
    }
    if (!w) return std::unexpected("cannot create the menu entry " + e.id);
    if (e.kind != TrayEntryKind::Separator) {
      // Each Entry is held by the menu on the heap, so the pointer given to the signal stays valid
      // while the vector grows.
      auto entry = std::make_unique<GtkTrayMenu::Entry>(GtkTrayMenu::Entry{m.get(), e.id, check});
      g_object_set_data_full(G_OBJECT(w), "tray-id", g_strdup(e.id.c_str()), g_free);
      g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                         auto* en = static_cast<GtkTrayMenu::Entry*>(p);
                         if (en->check) {
                           // This activation came from show_mark itself, not from a click.
                           if (en->check->updating) return;
                           // GTK has already flipped the mark on the click; this puts `mark` back,
                           // so the handler sees the old state and only set_checked moves it.
                           en->check->show_mark();
                         }
                         if (en->menu->on_menu) en->menu->on_menu(en->id);
                         // After a check item's click the probe gets the whole menu, showing
                         // whether the handler changed the mark.
                         if (en->check) tell(en->menu->probe, "menu " + describe(*en->menu));
                       }),
                       entry.get());
      m->entries.push_back(std::move(entry));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(m->widget), w);
  }
  gtk_widget_show_all(m->widget);
  // The tray owns the menu; the returned pointer stays valid until close().
  menus.push_back(std::move(m));
  return menus.back().get();
}

bool GtkTray::has_default_icon() {
  GList* list = gtk_window_get_default_icon_list();
  bool any = list != nullptr;
  g_list_free(list);
  return any;
}

Status GtkTray::make_tray_icon(TrayIconSpec spec) {
  GdkPixbuf* pb = default_icon();
  // Without a default window icon there is no tray icon; has_default_icon lets a caller check
  // first.
  if (!pb) return std::unexpected(std::string("no window icon"));
  auto ic = std::make_unique<Icon>();
  ic->tray = this;
  ic->icon = gtk_status_icon_new_from_pixbuf(pb);
  g_object_unref(pb);
  if (!ic->icon) return std::unexpected(std::string("cannot create the tray icon"));
  gtk_status_icon_set_name(ic->icon, spec.id.c_str());
  gtk_status_icon_set_tooltip_text(ic->icon, spec.tooltip.c_str());
  auto* menu = static_cast<GtkTrayMenu*>(spec.menu);
  // The menu takes its click handler from the icon that shows it; a menu given to two icons
  // reports to the later one's handler.
  if (menu) menu->on_menu = spec.on_menu;
  ic->spec = std::move(spec);

  g_signal_connect(ic->icon, "popup-menu",
                   G_CALLBACK(+[](GtkStatusIcon* si, guint button, guint time, gpointer p) {
                     auto* me = static_cast<Icon*>(p);
                     auto* m = static_cast<GtkTrayMenu*>(me->spec.menu);
                     if (!m) return;
                     gtk_menu_popup(GTK_MENU(m->widget), nullptr, nullptr,
                                    gtk_status_icon_position_menu, si, button, time);
                     tell(me->tray->probe, "popup");
                   }),
                   ic.get());
  auto on_button = +[](GtkStatusIcon*, GdkEventButton* e, gpointer p) -> gboolean {
    auto* me = static_cast<Icon*>(p);
    TrayIconEvent ev;
    // A release is reported as a Click with state Up; only a GDK_2BUTTON_PRESS becomes a
    // DoubleClick.
    ev.kind = e->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick
                                           : TrayIconEvent::Kind::Click;
    // Every button other than 1 and 3 counts as Middle, e.g. button 8.
    ev.button = e->button == 1   ? MouseButton::Left
                : e->button == 3 ? MouseButton::Right
                                 : MouseButton::Middle;
    ev.state = e->type == GDK_BUTTON_RELEASE ? ButtonState::Up : ButtonState::Down;
    if (me->spec.on_icon) me->spec.on_icon(ev);
    return FALSE;  // GTK still opens the menu on a right press
  };
  g_signal_connect(ic->icon, "button-press-event", G_CALLBACK(on_button), ic.get());
  g_signal_connect(ic->icon, "button-release-event", G_CALLBACK(on_button), ic.get());
  // Where the icon sits once a tray host holds it, told again whenever its size changes.
  if (probe) {
    g_signal_connect(ic->icon, "notify::embedded",
                     G_CALLBACK(+[](GtkStatusIcon* si, GParamSpec*, gpointer p) {
                       static_cast<Icon*>(p)->tell_place(si);
                     }),
                     ic.get());
    g_signal_connect_after(ic->icon, "size-changed",
                           G_CALLBACK(+[](GtkStatusIcon* si, gint, gpointer p) -> gboolean {
                             static_cast<Icon*>(p)->tell_place(si);
                             return FALSE;
                           }),
                           ic.get());
  }
  gtk_status_icon_set_visible(ic->icon, TRUE);
  std::string line = "icon " + ic->spec.id;
  if (menu) line += " menu " + describe(*menu);
  line += " tooltip " + tooltip_of(ic->icon);
  {
    // Added under the lock because set_tray_tooltip searches icons from other threads; the probe
    // line was built before taking it.
    std::lock_guard lk(mu);
    icons.push_back(std::move(ic));
  }
  tell(probe, line);
  return {};
}

// Callable from any thread: checks the id under the lock and returns false for an unknown one,
// then queues the change for the event loop, where GTK may be used; true means queued, not yet
// shown.
bool GtkTray::set_tray_tooltip(std::string_view id, std::string text) {
  {
    std::lock_guard lk(mu);
    bool found = false;
    for (auto& ic : icons) found = found || ic->spec.id == id;
    if (!found) return false;
  }
  struct Change {
    GtkTray* tray;
    std::string id, text;
  };
  // The Change belongs to the idle source, which frees it through the destroy function once the
  // callback has run.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer p) -> gboolean {
        auto* c = static_cast<Change*>(p);
        c->tray->apply_tooltip(c->id, c->text);
        return G_SOURCE_REMOVE;
      },
      new Change{this, std::string(id), std::move(text)},
      [](gpointer p) { delete static_cast<Change*>(p); });
  return true;
}

void GtkTray::apply_tooltip(const std::string& id, const std::string& text) {
  GtkStatusIcon* si = nullptr;
  {
    std::lock_guard lk(mu);
    // Looked up again on the loop thread, as close() may have emptied icons since; with two icons
    // of one id the last one gets the text.
    for (auto& ic : icons)
      if (ic->spec.id == id) si = ic->icon;
  }
  if (!si) return;
  gtk_status_icon_set_tooltip_text(si, text.c_str());
  tell(probe, "tooltip " + tooltip_of(si));
}

// run() calls this after the loop ends and the destructor calls it again; the second call finds
// both vectors empty.
void GtkTray::close() {
  std::lock_guard lk(mu);
  for (auto& ic : icons)
    if (ic->icon) g_object_unref(ic->icon);
  icons.clear();
  for (auto& m : menus)
    if (m->widget) gtk_widget_destroy(m->widget), g_object_unref(m->widget);
  menus.clear();
}

GtkTray::~GtkTray() {
  close();
}
