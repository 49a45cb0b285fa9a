#include "print/escpos.h"

#include <cstddef>

#include "print/gbk.h"
#include "print/receipt.h"

namespace {

// The printer commands a document is made of, each by its bytes.
constexpr char kEsc = 0x1B;
constexpr char kGs = 0x1D;
constexpr char kInitialize[] = {kEsc, '@'};  // ESC @: settings back to their defaults
constexpr char kAlign[] = {kEsc, 'a'};       // ESC a n: 0 left, 1 centre
constexpr char kCharSize[] = {kGs, '!'};     // GS ! n: width and height multiples
constexpr char kDoubleSize = 0x11;           // twice as wide and twice as high
constexpr char kNormalSize = 0x00;
constexpr char kFeedThreeLines[] = {kEsc, 'd', 3};  // ESC d 3: the last line clear of the cutter
constexpr char kPartialCut[] = {kGs, 'V', 1};       // GS V 1
// ESC p 0 25 250: drawer pin 2, on for 25 × 2 ms, then off for 250 × 2 ms.
constexpr char kDrawerPulse[] = {kEsc, 'p', 0, 25, static_cast<char>(250)};

template <size_t N>
std::string bytes(const char (&seq)[N]) {
  return std::string(seq, N);
}

}  // namespace

std::string esc_align(uint8_t n) {
  return bytes(kAlign) + static_cast<char>(n);
}

std::string esc_size(bool big) {
  return bytes(kCharSize) + (big ? kDoubleSize : kNormalSize);
}

std::string build_escpos(std::string_view body, const PrinterCfg& cfg) {
  // The header is a value from outside like any other: no control byte reaches the printer.
  const std::string name = printable(cfg.store_name);
  const std::string first_line = name + "\n";
  if (body.starts_with(first_line)) body.remove_prefix(first_line.size());
  std::string doc = bytes(kInitialize);
  doc += esc_align(0);
  doc += esc_align(1);
  doc += esc_size(true);
  doc += gbk_encode(name);
  doc += '\n';
  doc += esc_size(false);
  doc += esc_align(0);
  doc += gbk_encode(body);
  doc += bytes(kFeedThreeLines);
  doc += bytes(kPartialCut);
  return doc;
}

std::string drawer_pulse() {
  return bytes(kDrawerPulse);
}
