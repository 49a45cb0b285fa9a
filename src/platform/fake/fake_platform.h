// A platform that records what it was asked to do, for tests and the command host.
#pragma once
#include <string>
#include <vector>

#include "platform/platform.h"

struct FakePlatform : Platform {
  std::vector<std::string> log;  // one line per request, e.g. "emit tray-nav \"cash\""
  void emit(std::string_view event, std::string_view payload_json) override;
};
