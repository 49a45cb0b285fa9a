// Any text as a stored order's items_json: the lenient reader gives one line per array element
// (none for anything else), with finite quantities and prices, and the receipt built from it is
// valid UTF-8 holding no control character but its own line feeds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "json/json_value.h"
#include "json/utf8.h"
#include "print/receipt.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lines = receipt_lines(text);
  auto tree = parse_json(text, KeyOrder::SortedLastWins);
  size_t expected = tree && tree->root().kind == JVal::Kind::Arr ? tree->root().arr().size() : 0;
  if (lines.size() != expected) finding("one line per element");
  for (const ReceiptLine& l : lines)
    if (!std::isfinite(l.qty) || !std::isfinite(l.price)) finding("non-finite quantity or price");

  OrderRow o;
  o.client_no = "ZQV-000001-20240501-0001";
  o.items_json = std::string(text);
  o.pay_method = "cash";
  o.member_name = "会员";
  o.created_at = "2024-05-01 12:00:00";
  PrinterCfg cfg;
  cfg.store_name = "琉泽";
  std::string receipt = receipt_text(o, cfg);
  if (!utf8_valid(receipt)) finding("receipt not valid UTF-8");
  for (char c : receipt)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F)
      finding("control character in the receipt");
  return 0;
}
