// Any text through the JSON reader in both key orders, then through every record reader. Readers
// must answer a value or an error text; a crash, a sanitizer report or an exception is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/goods.h"
#include "db/member.h"
#include "db/order.h"
#include "json/json_value.h"
#include "print/printer_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (KeyOrder order : {KeyOrder::SortedLastWins, KeyOrder::AsWritten}) {
    auto v = parse_json(text, order);
    if (!v) continue;
    (void)read_goods(*v);
    (void)read_goods_list(*v);
    (void)read_member(*v);
    (void)read_member_list(*v);
    (void)read_cart_item(*v);
    (void)read_cart_items(*v);
    (void)read_checkout_req(*v);
    (void)read_printer_cfg(*v);
  }
  return 0;
}
