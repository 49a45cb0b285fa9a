// The shell's state, shared by its three parts: the application (gtk_shell.cpp), the web view
// with the app origin, bridge and navigation policy (web_view.cpp), and the window frame with
// drag, edges and icons (window_frame.cpp). Private to this folder.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/result.h"
#include "platform/linux/gtk_shell.h"
#include "platform/tray.h"

// tray_icon.cpp: a GtkCheckMenuItem whose mark only set_checked changes (GTK flips it on a click;
// the click handler puts it back before the program decides).
struct GtkTrayCheck : TrayCheckItem {
  GtkWidget* item = nullptr;
  bool mark = false;
  bool updating = false;
  [[nodiscard]] Status set_checked(bool on) override;
  void show_mark();
};

struct GtkTrayMenu : TrayMenu {
  struct Entry {
    GtkTrayMenu* menu;
    std::string id;
    GtkTrayCheck* check;
  };
  GtkWidget* widget = nullptr;
  std::vector<std::unique_ptr<Entry>> entries;
  std::map<std::string, std::unique_ptr<GtkTrayCheck>, std::less<>> checks;
  std::function<void(std::string_view id)> on_menu;  // from the icon that shows the menu
  std::function<void(std::string_view)>* probe = nullptr;
  TrayCheckItem* check_item(std::string_view id) override;
};

// GtkStatusIcon: without a tray host it stays silent, and the program runs on.
struct GtkTray : TrayPlatform {
  struct Icon {
    TrayIconSpec spec;
    GtkStatusIcon* icon = nullptr;
    GtkTray* tray = nullptr;
    void tell_place(GtkStatusIcon* si);  // test aid
  };
  std::function<void(std::string_view)>* probe = nullptr;
  std::vector<std::unique_ptr<GtkTrayMenu>> menus;
  std::mutex mu;  // icons: set_tray_tooltip reads them from other threads
  std::vector<std::unique_ptr<Icon>> icons;

  [[nodiscard]] Result<TrayMenu*> make_tray_menu(const std::vector<TrayEntry>& entries) override;
  bool has_default_icon() override;
  [[nodiscard]] Status make_tray_icon(TrayIconSpec spec) override;
  bool set_tray_tooltip(std::string_view id, std::string text) override;
  // On the event-loop thread.
  void apply_tooltip(const std::string& id, const std::string& text);
  void close();
  ~GtkTray() override;
};

struct GtkShell::Impl : MainWindow {
  ShellConfig cfg;
  ShellHandlers h;
  GtkApplication* app = nullptr;
  GtkWidget* win = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebsiteDataManager* data = nullptr;
  bool started = false;
  int exit_code = 0;
  std::string restart_exe;  // set by restart(): started once the loop has ended
  bool at_edge = false;
  GtkTray tray;
  // The window manager confirms a (un)maximise later; until then the request is the answer, so
  // two quick toggles undo each other.
  std::optional<bool> max_requested;
  // Where the press on the drag region was, so the window follows the pointer from there.
  int press_x = 0, press_y = 0;

  // MainWindow (window_frame.cpp, except the two web view operations)
  [[nodiscard]] Status show() override;
  [[nodiscard]] Status unminimize() override;
  [[nodiscard]] Status focus() override;
  [[nodiscard]] Status minimize() override;
  [[nodiscard]] Status hide() override;
  [[nodiscard]] Result<bool> is_maximized() override;
  [[nodiscard]] Status maximize() override;
  [[nodiscard]] Status unmaximize() override;
  [[nodiscard]] Status set_zoom(double factor) override;
  void clear_web_data(std::function<void(Status)> done) override;

  // web_view.cpp
  bool app_page() const;
  bool frame_may_show(const char* uri) const;
  gboolean on_message(JSCValue* msg, WebKitScriptMessageReply* reply);
  gboolean on_policy(WebKitPolicyDecision* d, WebKitPolicyDecisionType type);
  void on_load(WebKitLoadEvent ev);
  void serve(WebKitURISchemeRequest* req);
  WebKitWebView* make_view();
  void emit(std::string_view event, std::string_view payload_json);

  // window_frame.cpp
  bool pointer_at(int* x, int* y);
  void start_move();
  void toggle_max();
  std::optional<GdkWindowEdge> edge_at(double x, double y);
  gboolean on_motion(GdkEventMotion* e);
  gboolean on_press(GdkEventButton* e);
  void connect_edges();
  void set_icons();
  // The window, then the view that gtk_shell.cpp had web_view.cpp make goes into it: the frame
  // never calls the web view, only the web view's drag region calls the frame.
  void make_window();
  void hold_view(WebKitWebView* v);

  // gtk_shell.cpp
  void on_activate();
};
