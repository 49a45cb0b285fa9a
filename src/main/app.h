// What command bodies and start-up receive: the one shared Db handle, the clock, the data folder,
// the platform (window, tray, file manager), the update settings, the worker runtime and the
// printing worker, passed in rather than kept as globals.
#pragma once
#include <atomic>
#include <optional>
#include <string>

#include "db/clock.h"
#include "db/db.h"
#include "main/tasks.h"
#include "main/updater.h"

struct Platform;       // src/platform/platform.h
struct TrayCheckItem;  // src/platform/tray.h

// The tray's shared handle: the autostart check item, whose mark the tray menu sets.
struct TrayHandles {
  TrayCheckItem* autostart_item = nullptr;
};

struct App {
  explicit App(Db& d) : db(d) {}
  Db& db;
  Clock clock = system_clock();
  std::string data_dir;  // empty until start-up has resolved it
  Platform* platform = nullptr;
  std::optional<TrayHandles> tray_handles;  // registered once, by setup
  UpdateSettings update = update_settings_from_config();
  std::atomic<bool> installing{false};  // one update installation at a time
  // Last, so their jobs end before anything they use. Hosts shut both down before the platform.
  TaskRuntime tasks;
  // Printer output, one job at a time in the order of the calls, off the event loop.
  SerialWorker printing;
};
