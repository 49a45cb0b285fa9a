/*
 * Checks and walks UTF-8 by the well-formed byte ranges. utf8_seq_len is the single check that
 * utf8_valid, utf8_lossy and trim_ws build on. Each of them advances by the length it returns, and
 * 0 means the byte there starts no valid sequence.
 */
#include "json/utf8.h"

size_t utf8_seq_len(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned lo = 0x80, hi = 0xBF;
  // Lead bytes 0xC0 and 0xC1 fall through to 0 because they could only form overlong two-byte
  // sequences; 0xF5 and above would exceed U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // Only the second byte's range narrows. After E0 it must be A0..BF to avoid overlong forms.
    // After ED it must be 80..9F to exclude surrogates. After F0 it must be 90..BF, and after F4
    // it must be 80..8F to stay at most U+10FFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else
    return 0;
  // A sequence cut off at the end returns 0 before any byte past the end is read.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

bool utf8_valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_seq_len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_seq_len(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string_view trim_ws(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t n = utf8_seq_len(s, start);
    if (n == 0 || !is_white_space(utf8_decode(s, start, n))) break;
    start += n;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last sequence.
    size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    size_t n = utf8_seq_len(s, k);
    // If the sequence found by stepping back does not end exactly at end, trimming stops. Stray
    // continuation bytes are therefore never trimmed.
    if (n != end - k || !is_white_space(utf8_decode(s, k, n))) break;
    end = k;
  }
  return s.substr(start, end - start);
}
