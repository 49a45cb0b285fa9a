// The platform facilities the shell uses (window, web view, tray, file manager, events, exit). The
// GTK implementation lives in linux/, a recording fake for tests and the command host in fake/.
#pragma once
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/result.h"

// The window labelled "main" together with its one web view. Failures carry the platform's own
// error text, which the page receives unchanged.
struct MainWindow {
  virtual ~MainWindow() = default;
  [[nodiscard]] virtual Status show() = 0;
  [[nodiscard]] virtual Status unminimize() = 0;
  [[nodiscard]] virtual Status focus() = 0;
  [[nodiscard]] virtual Status minimize() = 0;
  [[nodiscard]] virtual Status hide() = 0;
  [[nodiscard]] virtual Result<bool> is_maximized() = 0;
  [[nodiscard]] virtual Status maximize() = 0;
  [[nodiscard]] virtual Status unmaximize() = 0;
  // The web view's page zoom factor (1 = 100 %).
  [[nodiscard]] virtual Status set_zoom(double factor) = 0;
  // Clears every kind of stored browsing data of every origin; `done` runs once it has finished.
  virtual void clear_web_data(std::function<void(Status)> done) = 0;
};

struct TrayPlatform;  // platform/tray.h

struct Platform {
  virtual ~Platform() = default;
  // Sends a native event to the app's own pages.
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;
  // Null when the shell has no main window.
  virtual MainWindow* main_window() = 0;
  // Null when the shell has no tray.
  virtual TrayPlatform* tray() = 0;
  // Starts the file manager on `folder` as a separate process, without waiting for it.
  [[nodiscard]] virtual Status open_folder(const std::string& folder) = 0;
  // Asks the event loop to end with `code`; ends the process at once when it cannot.
  virtual void exit(int code) = 0;
  // Runs `fn` on the event-loop thread, in the order posted; callable from any thread.
  virtual void post(std::function<void()> fn) = 0;
  // Ends the event loop, then starts `exe` in place of this process; it takes over as the single
  // instance.
  virtual void restart(const std::string& exe) = 0;
};
