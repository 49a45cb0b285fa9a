#include "print/escpos.h"

#include "print/gbk.h"
#include "print/receipt.h"

std::string esc_align(uint8_t n) {
  return std::string{'\x1B', 'a', static_cast<char>(n)};
}

std::string esc_size(bool big) {
  return std::string{'\x1D', '!', big ? '\x11' : '\x00'};
}

std::string build_escpos(std::string_view body, const PrinterCfg& cfg) {
  // The header is a value from outside like any other: no control byte reaches the printer.
  const std::string name = printable(cfg.store_name);
  const std::string first_line = name + "\n";
  if (body.starts_with(first_line)) body.remove_prefix(first_line.size());
  std::string doc = "\x1B@";
  doc += esc_align(0);
  doc += esc_align(1);
  doc += esc_size(true);
  doc += gbk_encode(name);
  doc += '\n';
  doc += esc_size(false);
  doc += esc_align(0);
  doc += gbk_encode(body);
  doc +=
      "\x1B"
      "d\x03";
  doc +=
      "\x1D"
      "V\x01";
  return doc;
}

std::string drawer_pulse() {
  return std::string("\x1Bp\x00\x19\xFA", 5);
}
