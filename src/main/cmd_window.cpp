// The window commands: quit, show, minimise, maximise, hide, zoom, clearing web data, the close
// action and opening the data folders in the file manager.
#include <filesystem>

#include "json/json_write.h"
#include "main/accounts.h"
#include "main/commands.h"
#include "main/window.h"
#include "platform/platform.h"

namespace {

// Creates the folder first, ignoring creation errors through the error_code, then asks the
// platform to open it. The reply is the folder path as a JSON string.
CmdResult open_folder(App& app, const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Without a platform the folder has still been created, but the call fails.
  if (!app.platform) return std::unexpected(std::string("no file manager"));
  if (auto r = app.platform->open_folder(folder); !r) return std::unexpected(r.error());
  std::string out;
  write_str(out, folder);
  return out;
}

}  // namespace

CmdResult cmd_quit_app(App& app, const Args&) {
  if (app.platform) app.platform->exit(0);
  return reply_null();
}

CmdResult cmd_show_window(App& app, const Args&) {
  show_main_window(app);
  return reply_null();
}

// Having no main window is not an error here; the command just replies null.
CmdResult cmd_win_min(App& app, const Args&) {
  MainWindow* w = main_window(app);
  return w ? null_or(w->minimize()) : reply_null();
}

CmdResult cmd_win_toggle_max(App& app, const Args&) {
  MainWindow* w = main_window(app);
  // Without a window the reply is false, as if the window were not maximised.
  if (!w) return std::string("false");
  // An unknown state counts as not maximised, so the toggle maximises. The reply is the new state,
  // e.g. true after maximising.
  bool maxed = w->is_maximized().value_or(false);
  Status r = maxed ? w->unmaximize() : w->maximize();
  if (!r) return std::unexpected(r.error());
  return std::string(maxed ? "false" : "true");
}

CmdResult cmd_win_hide(App& app, const Args&) {
  MainWindow* w = main_window(app);
  return w ? null_or(w->hide()) : reply_null();
}

CmdResult cmd_set_zoom(App& app, const Args& a) {
  // scale is read before the window check, so a bad argument fails even when there is no window.
  auto scale = a.f64("scale");
  if (!scale) return std::unexpected(scale.error());
  MainWindow* w = main_window(app);
  return w ? null_or(w->set_zoom(zoom_factor(*scale))) : reply_null();
}

void cmd_clear_web_data(App& app, const Args&, ReplyFn reply) {
  MainWindow* w = main_window(app);
  if (!w) {
    reply(reply_null());
    return;
  }
  // The reply is handed to the window and called from its completion callback rather than here.
  w->clear_web_data([reply = std::move(reply)](Status r) { reply(null_or(r)); });
}

CmdResult cmd_get_close_action(App& app, const Args&) {
  auto lk = lock_db(app.db);
  if (!lk) return std::unexpected(lk.error());
  // tray is the reply when no close action has been stored.
  std::string v = kv_get(lk->conn(), "close_action").value_or("tray");
  lk->unlock();
  std::string out;
  write_str(out, v);
  return out;
}

CmdResult cmd_set_close_action(App& app, const Args& a) {
  auto mode = a.str("mode");
  if (!mode) return std::unexpected(mode.error());
  // close_action_value turns mode into what is stored, and get_close_action returns that stored
  // value rather than mode.
  auto r = with_db(
      app.db, [&](sqlite3* c) { return kv_set(c, "close_action", close_action_value(*mode)); });
  if (!r) return std::unexpected(r.error());
  return reply_null();
}

CmdResult cmd_open_data_dir(App& app, const Args&) {
  auto dir = app_data_dir(app);
  if (!dir) return std::unexpected(dir.error());
  return open_folder(app, *dir);
}

CmdResult cmd_open_backup_dir(App& app, const Args&) {
  auto dir = app_data_dir(app);
  if (!dir) return std::unexpected(dir.error());
  // The backups folder is derived from the data folder, and open_folder creates it if it is
  // missing.
  return open_folder(app, backups_dir(*dir));
}
