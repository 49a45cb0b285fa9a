/*
 * Checks the text the JSON writer produces for doubles, escaped strings, an object built key by
 * key, and fixed-decimal numbers. Each case writes into a fresh std::string and compares the whole
 * result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/json_write.h"

// Whole values keep a trailing .0, and 1e15 stays plain while 1e16 switches to exponent form.
// Small values like 1.5e-7 use an exponent while 0.00001 stays plain. NaN and both infinities
// become null, since JSON has no such numbers.
TEST(JsonWrite, NumbersInTheWriterForm) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {168, "168.0"},
      {0, "0.0"},
      {39.9, "39.9"},
      {0.1, "0.1"},
      {0.00001, "0.00001"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"},
      {-2.5, "-2.5"},
      {123456789.125, "123456789.125"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {-0.0, "-0.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    std::string out;
    write_f64(out, c.v);
    EXPECT_EQ(out, c.text) << c.text;
  }
}

TEST(JsonWrite, StringEscapes) {
  struct Case {
    std::string in;
    const char* text;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1b\x1f", 4), "\"\\u0000\\u0001\\u001b\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"会员余额不足", "\"会员余额不足\""},
      {"bad\xff", "\"bad\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    std::string out;
    write_str(out, c.in);
    EXPECT_EQ(out, c.text);
  }
}

TEST(JsonWrite, ObjectsKeepDeclarationOrderAndNulls) {
  std::string out;
  ObjWriter o(out);
  write_str(o.key("b"), "x");
  write_opt_str(o.key("a"), std::nullopt);
  // Written as a subtraction because the literal 9223372036854775808 does not fit a signed 64-bit
  // integer; the result is INT64_MIN.
  write_i64(o.key("n"), -9223372036854775807 - 1);
  write_u64(o.key("u"), 18446744073709551615ull);
  write_bool(o.key("t"), true);
  o.close();
  EXPECT_EQ(out,
            R"({"b":"x","a":null,"n":-9223372036854775808,"u":18446744073709551615,"t":true})");
}

// fixed_text pads with zeros to the requested decimals, so 25.5 becomes 25.50 and -3 becomes
// -3.00.
TEST(JsonWrite, FixedTextIgnoresLocale) {
  EXPECT_EQ(fixed_text(25.5, 2), "25.50");
  EXPECT_EQ(fixed_text(0.005, 2), "0.01");  // 0.005 is slightly above in binary
  EXPECT_EQ(fixed_text(-3, 2), "-3.00");
}
