/*
 * Lays out receipts and the test page as plain text at a fixed display width. Outside values pass
 * through printable, item lines come from the order's items JSON, and two_col pads a label and an
 * amount to the width. build_escpos later encodes the result for the printer.
 */
#include "print/receipt.h"

#include <cmath>

#include "json/json_value.h"
#include "json/json_write.h"
#include "json/utf8.h"

size_t display_width(std::string_view text) {
  size_t w = 0;
  // Code points from U+2E81 up count as two columns and all others as one. For example, "合计" is 4
  // columns and "12.50" is 5.
  for_each_scalar(text, [&](char32_t cp, std::string_view) { w += cp >= 0x2E81 ? 2 : 1; });
  return w;
}

std::string divider(int64_t width) {
  return std::string(width > 0 ? size_t(width) : 0, '-');
}

std::string two_col(std::string_view left, std::string_view right, int64_t width) {
  size_t l = display_width(left), r = display_width(right);
  size_t w = width > 0 ? size_t(width) : 0;
  std::string out(left);
  // For example, with w = 32, left "合计" (4) and right "120.00" (6): 4 + 6 + 1 <= 32, so 22 spaces
  // right-align the amount. When the pair plus one space does not fit, the right text starts the
  // next line instead.
  if (l + r + 1 > w) {
    out += '\n';
  } else {
    out.append(w - l - r, ' ');
  }
  out += right;
  return out;
}

std::string fmt_money(double v) {
  return fixed_text(v, 2);
}

std::string fmt_qty(double q) {
  double whole = std::round(q);
  // Near-integers within 1e-9 print without decimals, so 2.0000000001 gives "2". Everything else
  // gets two decimals through fixed_text.
  if (std::fabs(q - whole) < 1e-9) {
    // Saturating, like a float-to-integer cast that cannot overflow.
    if (whole >= 9223372036854775807.0) return "9223372036854775807";
    if (whole <= -9223372036854775808.0) return "-9223372036854775808";
    return std::to_string(static_cast<int64_t>(whole));
  }
  return fixed_text(q, 2);
}

int64_t layout_width(int64_t stored) {
  // Stored widths outside 8..255 fall back to 32. For example, 0 and 300 both give 32.
  return stored >= 8 && stored <= 255 ? stored : 32;
}

std::string printable(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if ((static_cast<unsigned char>(c) < 0x20) || c == 0x7F) c = ' ';
  return out;
}

std::vector<ReceiptLine> receipt_lines(std::string_view items_json) {
  std::vector<ReceiptLine> out;
  // Unparsable JSON gives no lines. An element that is not an object, or lacks a field, still
  // yields a line with the default values.
  auto tree = parse_json(items_json, KeyOrder::SortedLastWins);
  if (!tree) return out;
  for (const JVal& e : tree->root().arr()) {
    ReceiptLine line;
    if (e.kind == JVal::Kind::Obj) {
      if (const JVal* n = e.find("name"); n && n->kind == JVal::Kind::Str) line.name = n->str();
      if (const JVal* q = e.find("qty"); q && q->is_number()) line.qty = q->number();
      if (const JVal* p = e.find("price"); p && p->is_number()) line.price = p->number();
    }
    out.push_back(std::move(line));
  }
  return out;
}

namespace {

std::string pay_label(const std::string& method) {
  if (method == "cash") return "现金";
  if (method == "balance") return "会员余额";
  return method;
}

}  // namespace

std::string receipt_text(const OrderRow& o, const PrinterCfg& cfg) {
  const int64_t w = layout_width(cfg.width);
  auto row = [&](std::string_view l, std::string_view r) { return two_col(l, r, w) + "\n"; };
  std::string t;
  t += printable(cfg.store_name) + "\n";
  if (!cfg.store_phone.empty()) t += "电话 " + printable(cfg.store_phone) + "\n";
  t += divider(w) + "\n";
  for (const ReceiptLine& it : receipt_lines(o.items_json)) {
    t += printable(it.name) + "\n";
    // The line total is computed here as qty times price, not read from the order.
    t += row("  " + fmt_money(it.price) + " x" + fmt_qty(it.qty), fmt_money(it.qty * it.price));
  }
  t += divider(w) + "\n";
  t += row("合计", fmt_money(o.total));
  if (o.discount > 0) t += row("优惠", "-" + fmt_money(o.discount));
  t += row("应收", fmt_money(o.payable));
  t += row("实收", fmt_money(o.paid));
  t += "支付方式：" + printable(pay_label(o.pay_method)) + "\n";
  if (o.member_name) {
    t += "会员：" + printable(*o.member_name);
    if (o.balance_after) t += "   余额：" + fmt_money(*o.balance_after);
    t += "\n";
  }
  // Change is printed only when paid exceeds payable by more than 1e-9, so float noise prints no
  // zero-change row.
  if (o.paid > o.payable + 1e-9) t += row("找零", fmt_money(o.paid - o.payable));
  t += divider(w) + "\n";
  t += "单号 " + printable(o.client_no) + "\n";
  t += "时间 " + printable(o.created_at) + "\n";
  if (!cfg.footer.empty()) t += printable(cfg.footer) + "\n";
  return t;
}

std::string test_page_text(const PrinterCfg& cfg, std::string_view now) {
  const int64_t w = layout_width(cfg.width);
  std::string t;
  t += printable(cfg.store_name) + "\n";
  t += divider(w) + "\n";
  t += "打印机连接测试\n";
  t += "端口 " + printable(cfg.target) + "\n";
  t += "时间 " + std::string(now) + "\n";
  t += divider(w) + "\n";
  t += "打印正常，可以开始收银\n";
  return t;
}
