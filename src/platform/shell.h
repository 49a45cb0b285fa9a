// What a desktop shell is built from: the window and web view settings, and the handlers through
// which the program answers the shell (setup, close, a second launch, a page's call, the app
// origin's content). Any shell takes these; the program's entry picks the one it runs.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
