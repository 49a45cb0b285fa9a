// The two printed texts, laid out for a line width counted in display columns: the receipt of a
// stored order and the connection test page. Pure functions; the document bytes are escpos.h's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/order.h"
#include "print/printer_cfg.h"

// 2 columns for a code point of U+2E81 or above, 1 for any other.
size_t display_width(std::string_view text);
std::string divider(int64_t width);
// left, blanks, right ending at column `width`; when they do not fit with one blank between,
// right goes on a line of its own.
std::string two_col(std::string_view left, std::string_view right, int64_t width);
// Two decimals, no separators, no currency sign.
std::string fmt_money(double v);
// A whole number as an integer (within 1e-9), otherwise two decimals.
std::string fmt_qty(double q);

// The width a layout uses: a stored width outside 8..255 lays out as 32.
int64_t layout_width(int64_t stored);
// A value from outside placed into a printed text: control characters (U+0000..U+001F, U+007F)
// become blanks, so no name can carry a printer command or break the layout.
std::string printable(std::string_view value);

struct ReceiptLine {
  std::string name;
  double qty = 1;
  double price = 0;
};
// The cart as printed: anything that is not a JSON array prints no lines; each element falls back
// on its own for a missing or mistyped key.
std::vector<ReceiptLine> receipt_lines(std::string_view items_json);

// The receipt of one stored order; its cart is read leniently from `items_json`.
std::string receipt_text(const OrderRow& order, const PrinterCfg& cfg);
// The test page; `now` is the local time text.
std::string test_page_text(const PrinterCfg& cfg, std::string_view now);
