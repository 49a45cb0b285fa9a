#include "print/gbk.h"

#include <array>
#include <cstdint>
#include <memory>

#include "json/utf8.h"
#include "print/gbk_index.h"

namespace {

// Private-use code points that older editions of the index held: since the 2024 edition the
// index maps these bytes to standard characters, and the encoder still maps the old code points
// here.
constexpr std::array<std::pair<char16_t, uint16_t>, 18> kLegacyPua = {{
    {0xE78D, 0xA6D9},
    {0xE78E, 0xA6DA},
    {0xE78F, 0xA6DB},
    {0xE790, 0xA6DC},
    {0xE791, 0xA6DD},
    {0xE792, 0xA6DE},
    {0xE793, 0xA6DF},
    {0xE794, 0xA6EC},
    {0xE795, 0xA6ED},
    {0xE796, 0xA6F3},
    {0xE81E, 0xFE59},
    {0xE826, 0xFE61},
    {0xE82B, 0xFE66},
    {0xE82C, 0xFE67},
    {0xE832, 0xFE6D},
    {0xE843, 0xFE7E},
    {0xE854, 0xFE90},
    {0xE864, 0xFEA0},
}};

using Reverse = std::array<uint16_t, 0x10000>;  // BMP code point -> lead << 8 | trail, 0 = none

std::unique_ptr<Reverse> build_reverse() {
  auto r = std::make_unique<Reverse>();
  r->fill(0);
  // The first pointer of a code point wins (U+3000 is at A1 A1 and again at A3 A0).
  for (size_t p = 0; p < kGb18030IndexSize; ++p) {
    uint16_t cp = kGb18030Index[p];
    if ((*r)[cp] != 0) continue;
    unsigned lead = static_cast<unsigned>(p / 190 + 0x81);
    unsigned trail = static_cast<unsigned>(p % 190);
    trail += trail < 0x3F ? 0x40 : 0x41;
    (*r)[cp] = static_cast<uint16_t>(lead << 8 | trail);
  }
  for (auto [cp, bytes] : kLegacyPua) (*r)[cp] = bytes;
  (*r)[0xE5E5] = 0;  // A3 A0 decodes to U+3000, so U+E5E5 has no form
  return r;
}

const Reverse& reverse_table() {
  static const std::unique_ptr<Reverse> table = build_reverse();
  return *table;
}

}  // namespace

std::string gbk_encode(std::string_view utf8) {
  const Reverse& rev = reverse_table();
  std::string out;
  out.reserve(utf8.size());
  for_each_scalar(utf8, [&](char32_t cp, std::string_view) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp == 0x20AC) {
      out.push_back('\x80');
    } else if (cp <= 0xFFFF && rev[cp] != 0) {
      out.push_back(static_cast<char>(rev[cp] >> 8));
      out.push_back(static_cast<char>(rev[cp] & 0xFF));
    } else {
      out.push_back('?');
    }
  });
  return out;
}
