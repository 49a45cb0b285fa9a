#include "print/gbk.h"

#include <gtest/gtest.h>

#include <vector>

#include "print/gbk_index.h"

namespace {

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(Gbk, EncodesLikeTheWhatwgGbkEncoder) {
  struct Case {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"", ""},
      {"Aa0 ~\n", "41 61 30 20 7E 0A"},
      {"中文收银", "D6 D0 CE C4 CA D5 D2 F8"},
      {"琉泽", "C1 F0 D4 F3"},
      {"￥·", "A3 A4 A1 A4"},
      {"\u20AC", "80"},                    // the one single byte above ASCII
      {"\u3000", "A1 A1"},                 // first of its two pointers
      {"\u2E81", "FE 50"},                 //
      {"\uE000", "AA A1"},                 // private use, in the user-defined area
      {"\uE4C6", "A1 40"},                 //
      {"\uE5E5", "3F"},                    // A3 A0 decodes to U+3000, so no form
      {"\uFE10", "A6 D9"},                 // changed by the 2024 edition
      {"\u9FB4", "FE 59"},                 //
      {"\uE78D", "A6 D9"},                 // the old private-use code points still encode
      {"\uE796\uE81E", "A6 F3 FE 59"},     //
      {"\u00A5\u0080\uF8FF", "3F 3F 3F"},  // not in the table
      {"a\U0001F600b", "61 3F 62"},        // no four-byte forms
      {"\xED\xA0\x80", "3F 3F 3F"},        // a surrogate in UTF-8 form: each byte ill-formed
      {"x\xFFy", "78 3F 79"},
      {"合计 59.80\U0001F436", "BA CF BC C6 20 35 39 2E 38 30 3F"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(gbk_encode(c.text)), c.bytes) << c.text;
}

TEST(Gbk, EveryIndexEntryEncodesBackToItsBytes) {
  // Except A3 A0 (U+3000 is at A1 A1 first) and A2 E3 (U+20AC is the byte 0x80).
  std::vector<size_t> mismatches;
  for (size_t p = 0; p < kGb18030IndexSize; ++p) {
    char16_t cp = kGb18030Index[p];
    std::string utf8;
    if (cp < 0x800) {
      utf8 = {char(0xC0 | cp >> 6), char(0x80 | (cp & 0x3F))};
    } else {
      utf8 = {char(0xE0 | cp >> 12), char(0x80 | (cp >> 6 & 0x3F)), char(0x80 | (cp & 0x3F))};
    }
    unsigned trail = p % 190;
    std::string want = {char(p / 190 + 0x81), char(trail + (trail < 0x3F ? 0x40 : 0x41))};
    if (gbk_encode(utf8) != want) mismatches.push_back(p);
  }
  const size_t a3a0 = (0xA3 - 0x81) * 190 + 0xA0 - 0x41, a2e3 = (0xA2 - 0x81) * 190 + 0xE3 - 0x41;
  EXPECT_EQ(mismatches, (std::vector<size_t>{a2e3, a3a0}));
}

}  // namespace
