/*
 * Handles the main window through the platform and does nothing when there is no platform or no
 * window. A close request hides the window unless the stored close action is "quit". Showing and
 * the second-launch answer run the same three steps in different orders and ignore each result.
 */
#include "main/window.h"

#include <algorithm>

#include "platform/platform.h"

MainWindow* main_window(App& app) {
  return app.platform ? app.platform->main_window() : nullptr;
}

void show_main_window(App& app) {
  MainWindow* w = main_window(app);
  if (!w) return;
  (void)w->show();
  (void)w->unminimize();
  (void)w->focus();
}

bool handle_window_event(App& app, WindowEvent ev) {
  if (ev != WindowEvent::CloseRequested) return true;
  {
    // The database lock is held only inside this block, so it is released before the window is
    // hidden.
    auto lk = lock_db(app.db);
    if (lk && lk->conn() && kv_get(lk->conn(), "close_action") == "quit") return true;
  }
  if (MainWindow* w = main_window(app)) (void)w->hide();
  return false;
}

void handle_second_instance(App& app) {
  MainWindow* w = main_window(app);
  if (!w) return;
  (void)w->unminimize();
  (void)w->show();
  (void)w->focus();
}

const char* close_action_value(std::string_view mode) {
  return mode == "quit" ? "quit" : "tray";
}

double zoom_factor(double scale) {
  return std::clamp(scale, 0.8, 1.6);
}
