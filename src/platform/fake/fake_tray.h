// A tray that records what it was asked to do, for tests and the command host.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/result.h"
#include "platform/tray.h"

struct FakeCheckItem : TrayCheckItem {
  std::vector<std::string>* log = nullptr;
  std::string id;
  bool checked = false;
  [[nodiscard]] Status set_checked(bool on) override;
};

struct FakeTrayMenu : TrayMenu {
  std::vector<TrayEntry> entries;
  std::map<std::string, std::unique_ptr<FakeCheckItem>, std::less<>> checks;
  TrayCheckItem* check_item(std::string_view id) override;
};

struct FakeTray : TrayPlatform {
  std::vector<std::string>* log = nullptr;  // "tray menu", "tray icon main-tray", "check ..."
  bool icon = true;                         // the application has a window icon
  bool menu_fails = false;
  std::optional<FakeTrayMenu> menu;
  std::optional<TrayIconSpec> shown;

  [[nodiscard]] Result<TrayMenu*> make_tray_menu(const std::vector<TrayEntry>& entries) override;
  bool has_default_icon() override { return icon; }
  [[nodiscard]] Status make_tray_icon(TrayIconSpec spec) override;
  bool set_tray_tooltip(std::string_view id, std::string text) override;
  // The tooltip as last set; the tooltip thread writes it.
  std::string tooltip();

 private:
  std::mutex mu_;
  std::string tooltip_;
};
