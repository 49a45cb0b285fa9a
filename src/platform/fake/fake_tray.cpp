/*
 * Fake tray pieces that log each request to the platform's shared log and keep what they were
 * given. make_tray_menu builds a fresh menu with one FakeCheckItem per check entry, keyed by id.
 * The tooltip is held under a mutex because another thread sets it.
 */
#include "platform/fake/fake_tray.h"

Status FakeCheckItem::set_checked(bool on) {
  if (log) log->push_back("check " + id + (on ? " on" : " off"));
  checked = on;
  return {};
}

TrayCheckItem* FakeTrayMenu::check_item(std::string_view id) {
  auto it = checks.find(id);
  return it == checks.end() ? nullptr : it->second.get();
}

// Each call replaces the previous menu, so pointers from an earlier call no longer refer to live
// objects. A repeated check id keeps the last entry's item.
Result<TrayMenu*> FakeTray::make_tray_menu(const std::vector<TrayEntry>& entries) {
  if (log) log->push_back("tray menu");
  if (menu_fails) return std::unexpected(std::string("menu failed"));
  menu.emplace();
  menu->entries = entries;
  for (const TrayEntry& e : entries)
    if (e.kind == TrayEntryKind::Check) {
      auto item = std::make_unique<FakeCheckItem>();
      item->log = log;
      item->id = e.id;
      item->checked = e.checked;
      menu->checks[e.id] = std::move(item);
    }
  return &*menu;
}

// Only the tooltip is set under the lock; shown itself is written without it.
Status FakeTray::make_tray_icon(TrayIconSpec spec) {
  if (log) log->push_back("tray icon " + spec.id);
  {
    std::lock_guard lk(mu_);
    tooltip_ = spec.tooltip;
  }
  shown = std::move(spec);
  return {};
}

// Changes the tooltip only for the id of the icon last made, and reports false otherwise.
bool FakeTray::set_tray_tooltip(std::string_view id, std::string text) {
  if (!shown || shown->id != id) return false;
  std::lock_guard lk(mu_);
  tooltip_ = std::move(text);
  return true;
}

std::string FakeTray::tooltip() {
  std::lock_guard lk(mu_);
  return tooltip_;
}
