// The one home of text helpers: UTF-8 validation and decoding, scalar iteration, Unicode white
// space, ASCII case. Shared by the JSON writer and readers, the row readers and printing.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one (overlong, surrogate,
// beyond U+10FFFF, truncated).
size_t utf8_seq_len(std::string_view s, size_t i);
bool utf8_valid(std::string_view s);
// Each ill-formed byte becomes U+FFFD.
std::string utf8_lossy(std::string_view s);
// `s` without Unicode white space (the White_Space property) at either end.
std::string_view trim_ws(std::string_view s);

inline constexpr char32_t kReplacementChar = 0xFFFD;

// The code point of the well-formed sequence of length n (from utf8_seq_len) at s[i].
inline char32_t utf8_decode(std::string_view s, size_t i, size_t n) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (n == 1) return b(0);
  char32_t c = b(0) & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (b(k) & 0x3F);
  return c;
}

// Calls f(code point, the bytes it came from) for each scalar value of s; each ill-formed byte
// counts as U+FFFD.
template <class F>
void for_each_scalar(std::string_view s, F&& f) {
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_seq_len(s, i);
    if (n == 0) {
      f(kReplacementChar, s.substr(i, 1));
      ++i;
      continue;
    }
    f(utf8_decode(s, i, n), s.substr(i, n));
    i += n;
  }
}

// The Unicode White_Space property.
bool is_white_space(char32_t c);

inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Equal when only the case of ASCII letters differs.
bool ascii_iequals(std::string_view a, std::string_view b);
