// Start at login: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<identifier>.desktop
// ($HOME/.config when the variable is unset or relative), that starts the program's own
// executable without arguments. On means the entry exists, whatever it holds.
//
//   if (auto r = write_autostart(!read_autostart()); !r) log(r.error());
//
// Failures carry the system's errno: "打开注册表失败（错误码 {}）" when the autostart folder cannot
// be made or opened for writing, "写入注册表失败（错误码 {}）" when writing or removing the entry
// fails (off without an entry gives 2). Neither touches Db.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "json/result.h"

bool read_autostart();
[[nodiscard]] Status write_autostart(bool on);

// The entry's full text for `exe`; its Exec is the path quoted and escaped for a desktop entry.
std::string autostart_entry(std::string_view exe);
