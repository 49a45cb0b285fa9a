// A platform that records what it was asked to do, for tests and the command host.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/result.h"
#include "platform/fake/fake_tray.h"
#include "platform/platform.h"

struct FakeWindow : MainWindow {
  std::vector<std::string>* log = nullptr;
  bool visible = true, minimized = false, maximized = false, focused = true;
  double zoom = 1.0;
  // Operation names ("hide", "is_maximized", ...) that fail with "<name> failed".
  std::set<std::string> failing;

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

 private:
  [[nodiscard]] Status step(const std::string& op);
};

struct FakePlatform : Platform {
  std::vector<std::string> log;  // one line per request, e.g. "emit tray-nav \"cash\""
  std::optional<FakeWindow> window;
  FakeTray tray_fake;
  std::optional<int> exit_code;
  std::optional<std::string> restart_exe;
  bool open_fails = false;

  FakePlatform() {
    window.emplace();
    window->log = &log;
    tray_fake.log = &log;
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;
  void emit(std::string_view event, std::string_view payload_json) override;
  MainWindow* main_window() override { return window ? &*window : nullptr; }
  TrayPlatform* tray() override { return &tray_fake; }
  [[nodiscard]] Status open_folder(const std::string& folder) override;
  void exit(int code) override;
  void restart(const std::string& exe) override;
  // Posted work waits until the owner's thread, standing for the event loop, runs it.
  void post(std::function<void()> fn) override;
  // Runs posted work until `done()` holds; false when `limit` passed first.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
};
