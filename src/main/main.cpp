// The program's entry: the environment rule, the shell with its handlers, and setup on the
// event-loop thread (the store, which registers the shared Db).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "json/json_write.h"
#include "main/accounts.h"
#include "main/app_config.h"
#include "main/assets.h"
#include "main/browser_env.h"
#include "main/dispatch.h"
#include "main/file_read.h"
#include "main/startup.h"
#include "main/tray.h"
#include "main/window.h"
#include "platform/linux/gtk_shell.h"
#include "platform/shell.h"

namespace {

namespace cfg = app_config;

// A start-up failure that leaves the program unusable: "text: cause" on standard error.
[[noreturn]] void fatal(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  _exit(1);
}

// Test aid, off unless TILLVANE_TEST_DIR is set before start (pages cannot set it): files of
// that folder are served under /__test/, the window starts at /__test/start.html when present,
// every bridge call, every requested path and what the tray icon shows are printed, SIGUSR2
// sends a native event, and the update feed and key may be the tests' own.
struct TestMode {
  std::string dir;
  std::string frame_origin;   // TILLVANE_TEST_FRAME_ORIGIN: one more origin a frame may show
  std::string emit;           // TILLVANE_TEST_EMIT "event payload-json": sent on SIGUSR2
  std::string update_feed;    // TILLVANE_TEST_UPDATE_FEED: the one update feed
  std::string update_pubkey;  // TILLVANE_TEST_UPDATE_PUBKEY: the update key, base64
  int tooltip_ms = 0;         // TILLVANE_TEST_TOOLTIP_MS: the tooltip's period instead of 60 s
  bool no_icon = false;       // TILLVANE_TEST_NO_ICON=1: the application has no window icon
  bool quiet_calls = false;   // TILLVANE_TEST_QUIET_CALLS=1: the bridge calls are not printed
};

std::optional<TestMode> test_mode() {
  const char* dir = std::getenv("TILLVANE_TEST_DIR");
  if (!dir || !*dir) return std::nullopt;
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  return TestMode{dir,
                  env("TILLVANE_TEST_FRAME_ORIGIN"),
                  env("TILLVANE_TEST_EMIT"),
                  env("TILLVANE_TEST_UPDATE_FEED"),
                  env("TILLVANE_TEST_UPDATE_PUBKEY"),
                  std::atoi(env("TILLVANE_TEST_TOOLTIP_MS").c_str()),
                  env("TILLVANE_TEST_NO_ICON") == "1",
                  env("TILLVANE_TEST_QUIET_CALLS") == "1"};
}

std::optional<Served> serve_test_file(const TestMode& t, std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  std::string_view name = path.substr(std::string_view("/__test/").size());
  if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos)
    return std::nullopt;
  auto bytes =
      read_regular_file((std::filesystem::path(t.dir) / std::string(name)).string(), 64 << 20);
  if (!bytes) return std::nullopt;
  return Served{std::move(*bytes), std::string(media_type(name))};
}

std::optional<Served> serve_asset(std::string_view path) {
  const Asset* a = find_asset(embedded_assets(), path);
  if (!a) return std::nullopt;
  auto bytes = asset_bytes(*a);
  if (!bytes) return std::nullopt;
  return Served{std::move(*bytes), std::string(media_type(a->path))};
}

// The store, then the tray once Db holds its connection, then the tooltip thread.
void setup(App& app, TooltipThread& tooltip, std::chrono::milliseconds period) {
  if (auto r = setup_store(app, std::nullopt); !r) fatal(r.error());
  if (auto r = build_tray(app); !r) fatal("应用启动失败: " + r.error());
  tooltip.start(app, period);
}

void print_test_line(const std::string& text) {
  std::string line = "[tillvane-test] " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Its own prefix keeps the pages' requests apart from the bridge calls.
void print_served_line(std::string_view path) {
  std::string line = "[tillvane-serve] " + std::string(path) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void print_bridge_result(std::string_view cmd, bool ok, const std::string& text) {
  std::string line = std::string(cmd) + (ok ? " ok " : " err ");
  if (ok)
    line += text;
  else
    write_str(line, text);
  print_test_line(line);
}

// Returns the exit status; `restart` gets the program file to start in place of this one.
int run_app(std::string* restart) {
  if (auto r = prepare_browser_env(); !r) fatal(r.error());

  Db db;
  App app{db};
  std::optional<TestMode> test = test_mode();

  ShellConfig sc;
  sc.app_id = cfg::kIdentifier;
  sc.title = cfg::kWindowTitle;
  sc.width = cfg::kWidth;
  sc.height = cfg::kHeight;
  sc.min_width = cfg::kMinWidth;
  sc.min_height = cfg::kMinHeight;
  sc.scheme = cfg::kScheme;
  sc.app_origin = cfg::kAppOrigin;
  sc.start_url = std::string(cfg::kAppOrigin) + "/" + std::string(cfg::kStartPage);
  for (std::string_view o : cfg::kFrameOrigins) sc.frame_origins.emplace_back(o);
  sc.api_name = cfg::kApiName;
  sc.drag_attr = cfg::kDragRegionAttr;
  sc.no_gpu = std::string_view(cfg::kExtraBrowserArgs).find("--disable-gpu") != std::string::npos;
  if (auto dir = resolve_data_dir()) sc.web_data_dir = *dir + "/webview";
  for (const Asset& a : embedded_icons())
    if (auto png = asset_bytes(a); png && media_type(a.path) == "image/png")
      sc.icon_pngs.push_back(std::move(*png));
  if (test) {
    if (std::filesystem::exists(test->dir + "/start.html"))
      sc.start_url = std::string(cfg::kAppOrigin) + "/__test/start.html";
    if (!test->frame_origin.empty()) sc.frame_origins.push_back(test->frame_origin);
    if (test->no_icon) sc.icon_pngs.clear();
    if (!test->update_feed.empty()) app.update.feeds = {test->update_feed};
    if (!test->update_pubkey.empty()) app.update.pubkey = test->update_pubkey;
  }

  TooltipThread tooltip;
  std::chrono::milliseconds period = std::chrono::seconds(60);
  if (test && test->tooltip_ms > 0) period = std::chrono::milliseconds(test->tooltip_ms);

  ShellHandlers h;
  h.setup = [&app, &tooltip, period] { setup(app, tooltip, period); };
  h.close_request = [&app] { return handle_window_event(app, WindowEvent::CloseRequested); };
  h.second_instance = [&app] { handle_second_instance(app); };
  h.invoke = [&app, &test](std::string_view cmd, std::string_view args,
                           std::function<void(bool, std::string)> reply) {
    std::string name(cmd);
    invoke_command(app, name, args, [reply = std::move(reply), name, &test](CmdResult r) {
      if (test && !test->quiet_calls) print_bridge_result(name, r.has_value(), r ? *r : r.error());
      if (r)
        reply(true, std::move(*r));
      else
        reply(false, std::move(r.error()));
    });
  };
  h.serve = [&test](std::string_view path) -> std::optional<Served> {
    if (test) print_served_line(path);
    if (test && path.starts_with("/__test/")) return serve_test_file(*test, path);
    return serve_asset(path);
  };

  if (test && !test->emit.empty())
    h.on_sigusr2 = [&app, &test] {
      std::string_view e = test->emit;
      size_t sp = e.find(' ');
      if (sp != std::string_view::npos) app.platform->emit(e.substr(0, sp), e.substr(sp + 1));
    };

  // A prefix of their own keeps the tray's lines apart from the bridge calls.
  if (test)
    h.tray_probe = [](std::string_view line) {
      std::string text = "[tillvane-tray] " + std::string(line) + "\n";
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    };

  GtkShell shell(std::move(sc), std::move(h));
  app.platform = &shell;
  std::string error;
  int status = shell.run(&error);
  // The thread reads Db and calls on the shell: it ends before either goes.
  tooltip.stop();
  if (!error.empty()) fatal("应用启动失败: " + error);
  app.tasks.shutdown();
  app.printing.shutdown();
  *restart = shell.restart_exe();
  return status;
}

}  // namespace

int main() {
  std::string restart;
  int status = run_app(&restart);
  if (restart.empty()) return status;
  // After an installed update: the window, the bus name and the database are closed by now.
  std::fflush(nullptr);
  char* argv[] = {restart.data(), nullptr};
  execv(restart.c_str(), argv);
  std::fprintf(stderr, "cannot start the updated program: %s\n", std::strerror(errno));
  return 1;
}
