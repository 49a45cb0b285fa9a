// Any text through the JSON reader in both key orders, then through every record reader. Readers
// must answer a value or an error text; a crash, a sanitizer report or an exception is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/order.h"
#include "json/json_value.h"
#include "main/record_json.h"
#include "print/printer_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (KeyOrder order : {KeyOrder::SortedLastWins, KeyOrder::AsWritten}) {
    auto v = parse_json(text, order);
    if (!v) continue;
    const JVal& r = v->root();
    (void)read_goods(r);
    (void)read_goods_list(r);
    (void)read_member(r);
    (void)read_member_list(r);
    (void)read_cart_item(r);
    (void)read_cart_items(r);
    (void)read_checkout_req(r);
    (void)read_printer_cfg(r);
  }
  return 0;
}
