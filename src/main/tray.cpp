/*
 * Builds the tray's menu and icon, routes their events to the window, the printing worker and the
 * autostart setting, and keeps the tooltip current. Handlers reach the window and platform through
 * App, so App must outlive the icon and the tooltip thread; Db is locked only while settings or
 * figures are read.
 */
#include "main/tray.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "json/json_write.h"
#include "main/autostart.h"
#include "main/window.h"
#include "print/print_job.h"
#include "print/printer_cfg.h"

namespace {

void error_line(const std::string& text) {
  std::string line = "[tillvane] " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

TrayPlatform* tray_platform(App& app) {
  return app.platform ? app.platform->tray() : nullptr;
}

// The configuration is read under the lock; the page goes out on the printing worker, behind
// the printouts the pages asked for before.
void print_test(App& app) {
  // Db is released before posting, so the print never holds the database lock.
  auto lk = lock_db(app.db);
  if (!lk) return error_line("打印测试失败：" + lk.error());
  PrinterCfg cfg = load_printer_cfg(lk->conn());
  lk->unlock();
  app.printing.post(
      [cfg = std::move(cfg), now = now_str(app.clock)](const std::atomic<bool>& stop) {
        SendLimits limits;
        // The send gets the worker's stop flag, which its shutdown sets.
        limits.stop = &stop;
        if (auto r = print_test_page(cfg, now, limits); !r)
          error_line("打印测试失败：" + r.error());
      });
}

void toggle_autostart(App& app) {
  // Inverts what read_autostart reports now, not the check mark's state.
  bool on = !read_autostart();
  if (auto r = write_autostart(on); !r) {
    error_line("开机自启动设置失败：" + r.error());
    return;
  }
  if (app.tray_handles && app.tray_handles->autostart_item)
    (void)app.tray_handles->autostart_item->set_checked(on);
}

}  // namespace

std::vector<TrayEntry> tray_menu_entries(bool autostart_on) {
  using K = TrayEntryKind;
  return {
      {K::Item, "show", "打开汀芜老板"},
      {K::Separator, "", ""},
      {K::Item, "nav:cash", "快速收银"},
      {K::Item, "nav:work", "今日概览"},
      {K::Item, "print_test", "打印测试页"},
      {K::Separator, "", ""},
      {K::Check, "autostart", "开机自启动", autostart_on},
      {K::Item, "quit", "退出"},
  };
}

Status build_tray(App& app) {
  TrayPlatform* tp = tray_platform(app);
  if (!tp) return std::unexpected(std::string("no tray"));
  auto menu = tp->make_tray_menu(tray_menu_entries(read_autostart()));
  if (!menu) return std::unexpected(menu.error());
  if (!app.tray_handles) app.tray_handles = TrayHandles{(*menu)->check_item("autostart")};
  // The icon check comes after the menu is made, so a missing icon still leaves TrayHandles set.
  if (!tp->has_default_icon()) return std::unexpected(std::string("缺少图标"));
  TrayIconSpec spec;
  spec.id = kTrayId;
  spec.tooltip = kTrayTitle;
  spec.menu = *menu;
  spec.on_menu = [&app](std::string_view id) { handle_tray_menu(app, id); };
  spec.on_icon = [&app](const TrayIconEvent& e) { handle_tray_icon(app, e); };
  if (auto r = tp->make_tray_icon(std::move(spec)); !r) return std::unexpected(r.error());
  return {};
}

// Unknown ids fall through every branch and do nothing.
void handle_tray_menu(App& app, std::string_view id) {
  if (id == "show") {
    show_main_window(app);
  } else if (id == "quit") {
    if (app.platform) app.platform->exit(0);
  } else if (id == "print_test") {
    print_test(app);
  } else if (id == "autostart") {
    toggle_autostart(app);
  } else if (id.starts_with("nav:")) {
    show_main_window(app);
    // The rest of the id is a fixed word of ours, but it goes out as a proper JSON string.
    std::string payload;
    // For "nav:cash" the payload is the JSON string "cash", quotes included.
    write_str(payload, id.substr(4));
    if (app.platform) app.platform->emit("tray-nav", payload);
  }
}

void handle_tray_icon(App& app, const TrayIconEvent& e) {
  if (e.kind == TrayIconEvent::Kind::Click && e.button == MouseButton::Left &&
      e.state == ButtonState::Up)
    show_main_window(app);
}

std::string tray_figures_text(const DayStat& s) {
  // to_chars, never printf: GTK sets the user's locale, whose decimal mark may be a comma.
  char money[512];
  auto r = std::to_chars(money, money + sizeof money, s.total, std::chars_format::fixed, 2);
  // A failed conversion falls back to "0.00"; 42.5 becomes "42.50".
  std::string total = r.ec == std::errc() ? std::string(money, r.ptr) : "0.00";
  return std::string(kTrayTitle) + " · 今日 ¥" + total + " · " + std::to_string(s.order_count) +
         " 单 · 待传 " + std::to_string(s.pending_sync);
}

std::string tray_tooltip_text(App& app) {
  // Starts as an error so it can be assigned inside the locked scope and read after it.
  Result<DayStat> stat = std::unexpected(std::string());
  {
    auto lk = lock_db(app.db);
    // A lock failure yields the plain title without computing anything.
    if (!lk) return std::string(kTrayTitle);
    stat = compute_day_stat(lk->conn(), app.clock);
  }
  return stat ? tray_figures_text(*stat) : std::string(kTrayTitle);
}

void refresh_tray_tooltip(App& app) {
  TrayPlatform* tp = tray_platform(app);
  if (!tp) return;
  std::string text = tray_tooltip_text(app);
  (void)tp->set_tray_tooltip(kTrayId, std::move(text));
}

void TooltipThread::start(App& app, std::chrono::milliseconds period) {
  // A second start while running is ignored.
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this, &app, period] {
    std::unique_lock lk(mu_);
    while (!stopping_) {
      // mu_ is released during the pass, so stop() can set the flag without waiting for the
      // database.
      lk.unlock();
      refresh_tray_tooltip(app);
      lk.lock();
      // Returns early once stopping_ is set; spurious wakes are rechecked by the predicate, and a
      // timeout loops into the next pass.
      cv_.wait_for(lk, period, [this] { return stopping_; });
    }
  });
}

void TooltipThread::stop() {
  {
    std::lock_guard lk(mu_);
    // Set under mu_ so the wait's predicate cannot miss it between check and sleep.
    stopping_ = true;
  }
  cv_.notify_all();
  // A repeated stop, or a stop before start, finds nothing joinable.
  if (thread_.joinable()) thread_.join();
}
