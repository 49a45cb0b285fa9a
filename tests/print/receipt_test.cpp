/*
 * These tests pin the exact receipt text: display widths where CJK characters take two columns,
 * two-column lines that right-align amounts, money and quantity formatting, how the layout width
 * is clamped, and whole receipts for cash, balance and other payments. They also cover lenient
 * reading of the cart JSON, control characters that print as blanks, layout edges and the printer
 * test page.
 */
#include "print/receipt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

using testing::HasSubstr;
using testing::Not;

namespace {

TEST(ReceiptText, WidthsColumnsAndNumbers) {
  EXPECT_EQ(display_width(""), 0u);
  // ASCII letters, digits and spaces count one column each, while the two CJK characters on the
  // next line count two each.
  EXPECT_EQ(display_width("ab 1"), 4u);
  EXPECT_EQ(display_width("合计"), 4u);
  EXPECT_EQ(display_width("\u2E80\u2E81"), 3u);  // the boundary: U+2E80 counts 1
  // Non-CJK multibyte characters such as é and € count one column each, not one per byte.
  EXPECT_EQ(display_width("é€"), 2u);

  EXPECT_EQ(divider(8), "--------");
  // 4 + 23 + 5 columns at width 32.
  EXPECT_EQ(two_col("合计", "59.80", 32), "合计" + std::string(23, ' ') + "59.80");
  // The left text "  39.90 x2" is 10 columns and the right text 5, so 32 - 15 leaves 17 blanks
  // between them.
  EXPECT_EQ(two_col("  39.90 x2", "79.80", 32), "  39.90 x2" + std::string(17, ' ') + "79.80");
  // The columns need at least one blank between them: 3 + 2 = 5 leaves one blank at width 6.
  EXPECT_EQ(two_col("abc", "de", 6), "abc de");
  // Here 3 + 3 + 1 = 7 exceeds 6, so the right text moves to its own line.
  EXPECT_EQ(two_col("abc", "def", 6), "abc\ndef");
  // 20 + 12 + 1 > 32: the right text goes on its own line.
  EXPECT_EQ(two_col("一二三四五六七八九十", "123456789012", 32),
            "一二三四五六七八九十\n123456789012");

  struct Num {
    double v;
    const char* money;
    const char* qty;
  } nums[] = {
      {12.5, "12.50", "12.50"},    {-3, "-3.00", "-3"},   {2, "2.00", "2"},
      {2.0000000001, "2.00", "2"}, {1.5, "1.50", "1.50"}, {0, "0.00", "0"},
      {59.8, "59.80", "59.80"},    {1e-10, "0.00", "0"},  {1234567.891, "1234567.89", "1234567.89"},
  };
  // Money always shows two decimals. Quantities drop ".00" when they round to a whole number, so
  // 2.0000000001 gives "2", while 1.5 keeps "1.50". Values too small to show give "0", never "-0".
  for (const Num& n : nums) {
    EXPECT_EQ(fmt_money(n.v), n.money) << n.v;
    EXPECT_EQ(fmt_qty(n.v), n.qty) << n.v;
  }
}

// Only widths from 8 to 255 inclusive are kept; 7, 256, zero, negative and very large values all
// give 32.
TEST(ReceiptText, WidthOutsideItsRangeLaysOutAs32) {
  for (int64_t w : {int64_t{-5}, int64_t{0}, int64_t{7}, int64_t{256}, int64_t{1000000000000}})
    EXPECT_EQ(layout_width(w), 32) << w;
  for (int64_t w : {int64_t{8}, int64_t{32}, int64_t{48}, int64_t{255}})
    EXPECT_EQ(layout_width(w), w);
}

PrinterCfg cfg32() {
  PrinterCfg c;
  c.store_name = "琉泽";
  c.footer = "谢谢惠顾，欢迎下次光临";
  return c;
}

// The first item gives 39.9 x 2 = 79.80 and the second 10 x 1.5 = 15.00, which adds up to the
// total of 94.80. Paying 100 leaves 5.20 change. A null unit is accepted, and units never appear
// on the receipt.
OrderRow cash_order() {
  OrderRow o;
  o.client_no = "ZQV-123456-000001-20240501";
  o.items_json = R"([{"id":"g1","name":"猫粮","price":39.9,"qty":2.0,"unit":"袋"},)"
                 R"({"id":"g2","name":"Toy","price":10.0,"qty":1.5,"unit":null}])";
  o.total = 94.8;
  o.payable = 94.8;
  o.paid = 100;
  o.pay_method = "cash";
  o.created_at = "2024-05-01 12:00:00";
  return o;
}

std::string pad(std::string_view left, std::string_view right, size_t blanks) {
  return std::string(left) + std::string(blanks, ' ') + std::string(right) + "\n";
}

// Each item prints its name on one line, then "  price xqty" with the line total right-aligned. "
// 10.00 x1.50" takes 13 columns, so 32 - 13 - 5 leaves 14 blanks. The change line appears because
// paid is more than payable.
TEST(ReceiptText, CashSaleWithChange) {
  std::string want =
      "琉泽\n" + std::string(32, '-') + "\n" +     //
      "猫粮\n" + pad("  39.90 x2", "79.80", 17) +  //
      "Toy\n" + pad("  10.00 x1.50", "15.00", 14) + std::string(32, '-') + "\n" +
      pad("合计", "94.80", 23) + pad("应收", "94.80", 23) + pad("实收", "100.00", 22) +
      "支付方式：现金\n" + pad("找零", "5.20", 24) + std::string(32, '-') + "\n" +
      "单号 ZQV-123456-000001-20240501\n时间 2024-05-01 12:00:00\n谢谢惠顾，欢迎下次光临\n";
  EXPECT_EQ(receipt_text(cash_order(), cfg32()), want);
}

// At width 48, 48 - 4 - 5 leaves 39 blanks. The phone line follows the store name, and a nonzero
// discount adds a negative line between the total and the amount due. An empty footer adds no
// line. Balance payment prints the member name and the balance after payment, separated by three
// blanks.
TEST(ReceiptText, BalanceSaleWithMemberDiscountAndPhone) {
  OrderRow o = cash_order();
  o.items_json = R"([{"name":"洗澡","price":59.8,"qty":1}])";
  o.total = 64.8;
  o.discount = 5;
  o.payable = 59.8;
  o.paid = 59.8;
  o.pay_method = "balance";
  o.member_name = "王小明";
  o.balance_after = 140.2;
  PrinterCfg c = cfg32();
  c.width = 48;
  c.store_phone = "0571-88886666";
  c.footer = "";
  std::string want = "琉泽\n电话 0571-88886666\n" + std::string(48, '-') + "\n" + "洗澡\n" +
                     pad("  59.80 x1", "59.80", 33) + std::string(48, '-') + "\n" +
                     pad("合计", "64.80", 39) + pad("优惠", "-5.00", 39) +
                     pad("应收", "59.80", 39) + pad("实收", "59.80", 39) +
                     "支付方式：会员余额\n会员：王小明   余额：140.20\n" + std::string(48, '-') +
                     "\n" + "单号 ZQV-123456-000001-20240501\n时间 2024-05-01 12:00:00\n";
  EXPECT_EQ(receipt_text(o, c), want);
}

// An unrecognised pay method prints as given. A member without a balance gets the name alone, and
// paid equal to payable prints no change line.
TEST(ReceiptText, MemberWithoutBalanceAndOtherPayMethod) {
  OrderRow o = cash_order();
  o.paid = o.payable;
  o.member_name = "李";
  o.pay_method = "wechat";
  std::string t = receipt_text(o, cfg32());
  EXPECT_THAT(t, HasSubstr("支付方式：wechat\n会员：李\n---"));
  EXPECT_THAT(t, Not(HasSubstr("找零")));
}

// Input that is not a JSON array, including an array followed by trailing text, yields no item
// lines. A non-object element, or a field of the wrong type, falls back to an empty name, price 0
// or quantity 1. With a duplicate key the last value wins, and a negative quantity is kept.
TEST(ReceiptText, CartReadLeniently) {
  struct Case {
    const char* items_json;
    const char* item_lines;
  } cases[] = {
      {"[]", ""},
      {"not json", ""},
      {R"({"name":"x"})", ""},
      {R"([{"name":"x"}] trailing)", ""},
      {R"([{"name":"A","qty":"2","price":3}])", "A\n  3.00 x1|3.00\n"},
      {R"([5,{"qty":2,"price":"9"},{"name":null,"qty":2.0000000001,"price":1}])",
       "\n  0.00 x1|0.00\n\n  0.00 x2|0.00\n\n  1.00 x2|2.00\n"},
      {R"([{"name":"B","qty":-1,"price":2.5,"name":"C"}])", "C\n  2.50 x-1|-2.50\n"},
  };
  for (const Case& c : cases) {
    OrderRow o = cash_order();
    o.items_json = c.items_json;
    std::string t = receipt_text(o, cfg32());
    std::string dashes = std::string(32, '-') + "\n";
    // The item lines are the text between the first and second dividers.
    size_t from = t.find(dashes) + dashes.size();
    size_t to = t.find(dashes, from);
    std::string lines = t.substr(from, to - from);
    // The blanks between the columns as '|', so the table stays readable.
    EXPECT_EQ(std::regex_replace(lines, std::regex("   +"), "|"), c.item_lines) << c.items_json;
  }
}

// Each control character, including newline, carriage return and 0x7f, becomes a single blank in
// every printed value: store name, item name, member name and footer.
TEST(ReceiptText, ControlCharactersInValuesPrintAsBlanks) {
  OrderRow o = cash_order();
  o.items_json = R"([{"name":"A\u001b@\u001dV\u0001B\nC\u007f","price":1,"qty":1}])";
  o.member_name = "M\x1bp";
  PrinterCfg c = cfg32();
  c.store_name =
      "S\x1b"
      "a\x01";
  c.footer = "F\rG";
  std::string t = receipt_text(o, c);
  EXPECT_THAT(t, Not(HasSubstr("\x1b")));
  EXPECT_THAT(t, Not(HasSubstr("\x1d")));
  EXPECT_THAT(t, Not(HasSubstr("\r")));
  EXPECT_TRUE(t.starts_with("S a \n")) << t;
  EXPECT_THAT(t, HasSubstr("\nA @ V B C \n"));
  EXPECT_THAT(t, HasSubstr("\n会员：M p\n"));
  EXPECT_TRUE(t.ends_with("\nF G\n")) << t;
}

// An empty store name still leaves an empty first line. A name 40 columns wide is printed whole on
// its own line, neither cut nor wrapped.
TEST(ReceiptText, EdgesOfTheLayout) {
  OrderRow o = cash_order();
  o.items_json = R"([{"name":"一二三四五六七八九十一二三四五六七八九十","price":1,"qty":1}])";
  PrinterCfg c = cfg32();
  c.store_name = "";
  c.width = -4;  // lays out as 32
  std::string t = receipt_text(o, c);
  EXPECT_TRUE(
      t.starts_with("\n" + std::string(32, '-') + "\n一二三四五六七八九十一二三四五六七八九十\n"))
      << t;
}

// The port appears exactly as configured, without being mapped to a device. The divider follows
// width 8, and the time is the string passed in.
TEST(TestPageText, Lines) {
  PrinterCfg c = cfg32();
  c.target = R"(\\.\USB001)";
  c.width = 8;
  EXPECT_EQ(test_page_text(c, "2024-05-01 12:00:00"),
            "琉泽\n--------\n打印机连接测试\n端口 \\\\.\\USB001\n时间 2024-05-01 12:00:00\n"
            "--------\n打印正常，可以开始收银\n");
}

}  // namespace
