#include "print/printer_cfg.h"

#include <array>

#include "db/db.h"
#include "json/json_write.h"

namespace {
constexpr std::array<std::string_view, 8> kKeys = {"kind",        "target", "width",  "store_name",
                                                   "store_phone", "footer", "copies", "auto_print"};
}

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
  for (size_t i = 0; i < kKeys.size(); ++i)
    if (kKeys[i] == key) return i;
  return kKeys.size();
}

Result<PrinterCfg> read_printer_cfg(const JVal& v) {
  PrinterCfg c;
  c.kind = default_kind();
  // Same order as kKeys, so match_printer_cfg_field names the index each key fills.
  const FieldSpec fields[] = {
      {kKeys[0], false, field_string(c.kind)},        {kKeys[1], false, field_string(c.target)},
      {kKeys[2], false, field_i64(c.width)},          {kKeys[3], false, field_string(c.store_name)},
      {kKeys[4], false, field_string(c.store_phone)}, {kKeys[5], false, field_string(c.footer)},
      {kKeys[6], false, field_i64(c.copies)},         {kKeys[7], false, field_bool(c.auto_print)},
  };
  if (auto r = read_record(v, "PrinterCfg", fields); !r)
    return std::unexpected(std::move(r.error()));
  return c;
}

std::string write_printer_cfg(const PrinterCfg& c) {
  std::string out;
  ObjWriter o(out);
  write_str(o.key(kKeys[0]), c.kind);
  write_str(o.key(kKeys[1]), c.target);
  write_i64(o.key(kKeys[2]), c.width);
  write_str(o.key(kKeys[3]), c.store_name);
  write_str(o.key(kKeys[4]), c.store_phone);
  write_str(o.key(kKeys[5]), c.footer);
  write_i64(o.key(kKeys[6]), c.copies);
  write_bool(o.key(kKeys[7]), c.auto_print);
  o.close();
  return out;
}

PrinterCfg load_printer_cfg(sqlite3* c) {
  auto text = kv_get(c, "printer_cfg");
  if (!text) return full_default_printer_cfg();
  // Stored text: keys as written, so a key written twice is refused; nothing may trail the value.
  auto tree = parse_json(*text, KeyOrder::AsWritten);
  if (!tree) return full_default_printer_cfg();
  auto cfg = read_printer_cfg(tree->root());
  if (!cfg) return full_default_printer_cfg();
  return *cfg;
}
