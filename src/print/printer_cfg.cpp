#include "print/printer_cfg.h"

#include <cstdint>

#include "db/db.h"
#include "json/json_write.h"

std::string default_kind() {
  return "port";
}

PrinterCfg full_default_printer_cfg() {
  PrinterCfg c;
  c.kind = default_kind();
  c.store_name = "琉泽";
  c.footer = "谢谢惠顾，欢迎下次光临";
  return c;
}

size_t match_printer_cfg_field(std::string_view key) {
  PrinterCfg c;
  size_t i = 0, found = SIZE_MAX;
  // The index counts fields in for_each_field order, and only the first exact match is kept. For
  // example, "width" gives 2 and "Width" gives 8.
  for_each_field(c, [&](std::string_view name, auto&, bool) {
    if (found == SIZE_MAX && name == key) found = i;
    ++i;
  });
  return found == SIZE_MAX ? i : found;
}

Result<PrinterCfg> read_printer_cfg(const JVal& v) {
  PrinterCfg c;
  // read_fields starts from this value, so any key the record lacks keeps the member defaults.
  c.kind = default_kind();
  return read_fields(v, "PrinterCfg", std::move(c));
}

std::string write_printer_cfg(const PrinterCfg& c) {
  std::string out;
  write_fields(out, c);
  return out;
}

PrinterCfg load_printer_cfg(sqlite3* c) {
  auto text = kv_get(c, "printer_cfg");
  // An absent key, unparsable text or an unreadable record each fall back to the full defaults,
  // which add the store name and footer. The member defaults alone would leave those empty.
  if (!text) return full_default_printer_cfg();
  // Stored text: keys as written, so a key written twice is refused; nothing may trail the value.
  auto tree = parse_json(*text, KeyOrder::AsWritten);
  if (!tree) return full_default_printer_cfg();
  auto cfg = read_printer_cfg(tree->root());
  if (!cfg) return full_default_printer_cfg();
  return *cfg;
}
