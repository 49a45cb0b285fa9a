// The platform facilities the shell uses (window, web view, file manager, events, exit). The GTK
// implementation lives in linux/, a recording fake for tests and the command host in fake/.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct Platform {
  virtual ~Platform() = default;
  // Sends a native event to the app's own pages.
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;
};
