// The tray icon: its menu entries, the events of the icon, and the handles the program keeps.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.h"
#include "platform/platform.h"

enum class TrayEntryKind { Item, Separator, Check };

struct TrayEntry {
  TrayEntryKind kind = TrayEntryKind::Item;
  std::string id;  // empty for a separator
  std::string text;
  bool checked = false;  // a check item's mark when the menu is made
};

// A check item of a menu; its mark changes only through set_checked.
struct TrayCheckItem {
  virtual ~TrayCheckItem() = default;
  [[nodiscard]] virtual Status set_checked(bool on) = 0;
};

// The menu made from a list of entries; it lives as long as the platform.
struct TrayMenu {
  virtual ~TrayMenu() = default;
  // Null when the menu has no check item of that id.
  virtual TrayCheckItem* check_item(std::string_view id) = 0;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

// A press or release of a mouse button on the icon; a double press comes as DoubleClick.
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick } kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

struct TrayIconSpec {
  std::string id;
  std::string tooltip;
  TrayMenu* menu = nullptr;  // opened by a right click, never by a left one
  // Both on the event-loop thread.
  std::function<void(std::string_view id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

struct TrayPlatform {
  virtual ~TrayPlatform() = default;
  [[nodiscard]] virtual Result<TrayMenu*> make_tray_menu(const std::vector<TrayEntry>& entries) = 0;
  // Whether the application has a default window icon; the tray icon shows it.
  virtual bool has_default_icon() = 0;
  [[nodiscard]] virtual Status make_tray_icon(TrayIconSpec spec) = 0;
  // From any thread: the tooltip changes on the event-loop thread. False when no icon has `id`.
  virtual bool set_tray_tooltip(std::string_view id, std::string text) = 0;
};
