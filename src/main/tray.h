// The tray: its eight-entry menu, the icon with its two handlers, and the tooltip with today's
// figures, refreshed by a thread of its own.
//
//   if (auto r = build_tray(app); !r) fail(r.error());   // after Db holds its connection
//   TooltipThread tooltip;
//   tooltip.start(app);                                   // ... tooltip.stop() before exit
#pragma once
#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/day_stat.h"
#include "json/result.h"
#include "main/app.h"
#include "platform/tray.h"

inline constexpr std::string_view kTrayId = "main-tray";
inline constexpr std::string_view kTrayTitle = "汀芜老板";

// The menu in its order; the "autostart" check item carries `autostart_on`.
std::vector<TrayEntry> tray_menu_entries(bool autostart_on);

// Makes the menu (its check mark from read_autostart), registers TrayHandles unless they are
// already, and shows the icon "main-tray". "缺少图标" when the application has no window icon.
[[nodiscard]] Status build_tray(App& app);

// A menu entry chosen, by id. Failures of the test print and of the autostart toggle are one
// line each on standard error (the test print's from the printing worker, once it has run); the
// check mark changes only after a successful toggle.
void handle_tray_menu(App& app, std::string_view id);
// Only a left-button release shows the window.
void handle_tray_icon(App& app, const TrayIconEvent& e);

// "汀芜老板 · 今日 ¥42.50 · 2 单 · 待传 3", independent of the process locale.
std::string tray_figures_text(const DayStat& s);
// The figures of the open database, or the plain title when they cannot be read. Holds Db only
// while the figures are computed.
std::string tray_tooltip_text(App& app);
// One pass of the tooltip thread: the text, then (Db released) the icon's tooltip.
void refresh_tray_tooltip(App& app);

// The tooltip thread: a pass at once, then one every `period`, until stop().
class TooltipThread {
 public:
  TooltipThread() = default;
  TooltipThread(const TooltipThread&) = delete;
  TooltipThread& operator=(const TooltipThread&) = delete;
  ~TooltipThread() { stop(); }
  void start(App& app, std::chrono::milliseconds period = std::chrono::seconds(60));
  // Wakes the thread and waits for it; a pass under way finishes first.
  void stop();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};
