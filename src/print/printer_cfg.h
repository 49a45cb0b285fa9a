// The receipt printer's settings, stored as JSON text under kv `printer_cfg`.
#pragma once
#include <sqlite3.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/json_read.h"
#include "json/result.h"

// Member defaults are those of a stored or sent record that lacks a key.
struct PrinterCfg {
  std::string kind = "port";  // exactly "network" reaches a TCP printer; anything else is a port
  std::string target;         // port path, or host:port
  int64_t width = 32;         // line width in display columns
  std::string store_name;
  std::string store_phone;
  std::string footer;
  int64_t copies = 1;
  bool auto_print = true;  // read by the cashier page only
};

// The fields in wire order, as f(name, member, required): the one list the reader and writer share.
template <class C, class F>
requires std::same_as<std::remove_const_t<C>, PrinterCfg>
void for_each_field(C& c, F&& f) {
  f("kind", c.kind, false);
  f("target", c.target, false);
  f("width", c.width, false);
  f("store_name", c.store_name, false);
  f("store_phone", c.store_phone, false);
  f("footer", c.footer, false);
  f("copies", c.copies, false);
  f("auto_print", c.auto_print, false);
}

std::string default_kind();
// What prints when nothing usable is stored.
PrinterCfg full_default_printer_cfg();

// Field index of a JSON key (0..7 in declaration order), 8 for any other key. Exact match.
size_t match_printer_cfg_field(std::string_view key);

// Object form (no key required, unknown keys skipped) or positional form of up to eight elements.
[[nodiscard]] Result<PrinterCfg> read_printer_cfg(const JVal& v);
std::string write_printer_cfg(const PrinterCfg& c);

// The stored configuration, or the full defaults when it is absent or does not read. Never fails.
PrinterCfg load_printer_cfg(sqlite3* c);
