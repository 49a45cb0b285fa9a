// Start at login: whether the autostart entry exists, and making or removing it. Neither command
// takes the Db lock.
#include "main/autostart.h"
#include "main/commands.h"

CmdResult cmd_is_autostart(App&, const Args&) {
  return std::string(read_autostart() ? "true" : "false");
}

CmdResult cmd_set_autostart(App&, const Args& a) {
  auto on = a.boolean("on");
  if (!on) return std::unexpected(on.error());
  if (auto r = write_autostart(*on); !r) return std::unexpected(r.error());
  return reply_null();
}
