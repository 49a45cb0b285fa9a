// Walks a UTF-8 text one Unicode scalar value at a time; each ill-formed byte counts as U+FFFD.
#pragma once
#include <string_view>

#include "json/utf8.h"

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Calls f(code point, the bytes it came from) for each scalar value of s.
template <class F>
void for_each_scalar(std::string_view s, F&& f) {
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_seq_len(s, i);
    if (n == 0) {
      f(kReplacementChar, s.substr(i, 1));
      ++i;
      continue;
    }
    auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
    char32_t cp;
    switch (n) {
      case 1:
        cp = b(0);
        break;
      case 2:
        cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        break;
      case 3:
        cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        break;
      default:
        cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
    f(cp, s.substr(i, n));
    i += n;
  }
}
