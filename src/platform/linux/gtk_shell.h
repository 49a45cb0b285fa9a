// The desktop shell on Linux: one GtkApplication (single instance by its identifier), the main
// window with its WebKitGTK view, the app origin on a custom scheme, the command bridge for the
// app's own pages, and the platform operations. No GTK header leaks out of this header; the
// parts share their state through shell_impl.h.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "json/result.h"
#include "platform/platform.h"
#include "platform/shell.h"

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
