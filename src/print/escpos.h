// The ESC/POS document of a printed text, with GBK text, and the cash-drawer pulse.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "print/printer_cfg.h"

std::string esc_align(uint8_t n);  // ESC a n: 0 left, 1 centre
std::string esc_size(bool big);    // GS ! n: double width and height, or normal
// The store name centred at double size, then the body left-justified (without its first line when
// that is the store name again), then feed and partial cut. Only `store_name` of cfg is read.
std::string build_escpos(std::string_view body, const PrinterCfg& cfg);
// ESC p 0 25 250: pulse on drawer pin 2, sent alone.
std::string drawer_pulse();
