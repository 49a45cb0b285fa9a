// The desktop shell on Linux: one GtkApplication (single instance by its identifier), the main
// window with its WebKitGTK view, the app origin on a custom scheme, the command bridge for the
// app's own pages, and the platform operations. No GTK header leaks out of this header; the
// parts share their state through shell_impl.h.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.h"
#include "platform/platform.h"

struct ShellConfig {
  std::string app_id;
  std::string title;
  int width = 0, height = 0, min_width = 0, min_height = 0;
  std::string scheme;      // "tillvane"
  std::string app_origin;  // "tillvane://localhost"
  std::string start_url;
  std::vector<std::string> frame_origins;  // besides the app origin
  std::string api_name;                    // the page-side API object: window.<api_name>
  std::string drag_attr;                   // the drag-region mark
  bool no_gpu = false;
  std::string web_data_dir;            // persistent website data; empty: the web view's default
  std::vector<std::string> icon_pngs;  // the window icon at its sizes; none: no icon
};

struct Served {
  std::string bytes;
  std::string media_type;
};

struct ShellHandlers {
  // Once, on the event-loop thread, after the window exists. Ends the program on failure.
  std::function<void()> setup;
  // True when the close goes ahead.
  std::function<bool()> close_request;
  std::function<void()> second_instance;
  // A page's call: answer exactly once through `reply(ok, text)`.
  std::function<void(std::string_view cmd, std::string_view args_json,
                     std::function<void(bool ok, std::string text)> reply)>
      invoke;
  // The app origin's content for a request path (query included); none gives "not found".
  std::function<std::optional<Served>(std::string_view path)> serve;
  // Test aid: runs on the event loop when the process receives SIGUSR2; unset in normal runs.
  std::function<void()> on_sigusr2;
  // Test aid: what the tray icon shows (menu, tooltip, check marks, whether a tray host holds
  // it), read back from the GTK objects; unset in normal runs.
  std::function<void(std::string_view line)> tray_probe;
};

class GtkShell : public Platform {
 public:
  GtkShell(ShellConfig cfg, ShellHandlers handlers);
  ~GtkShell() override;
  // Runs the event loop; a second launch hands over to the running instance and returns 0.
  // Errors before the loop runs come back as text.
  int run(std::string* error);

  void emit(std::string_view event, std::string_view payload_json) override;
  MainWindow* main_window() override;
  TrayPlatform* tray() override;
  [[nodiscard]] Status open_folder(const std::string& folder) override;
  void exit(int code) override;
  void post(std::function<void()> fn) override;
  void restart(const std::string& exe) override;
  // The program to start once run() has returned; empty for a plain end.
  const std::string& restart_exe() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
