/*
 * Sends a print to the printer. The text (a test page or an order receipt) goes through
 * build_escpos and the bytes go to send_to_printer: the test page is sent once, and the receipt
 * document is built once and sent once per clamped copy.
 */
#include "print/print_job.h"

#include <algorithm>

#include "print/escpos.h"
#include "print/receipt.h"

Status print_test_page(const PrinterCfg& cfg, std::string_view now, const SendLimits& limits) {
  return send_to_printer(cfg, build_escpos(test_page_text(cfg, now), cfg), limits);
}

int64_t receipt_copies(int64_t copies) {
  return std::clamp<int64_t>(copies, 1, 3);
}

Status print_order_receipt(const OrderRow& order, const PrinterCfg& cfg, const SendLimits& limits) {
  const std::string doc = build_escpos(receipt_text(order, cfg), cfg);
  for (int64_t i = 0; i < receipt_copies(cfg.copies); ++i)
    if (auto r = send_to_printer(cfg, doc, limits); !r) return r;
  return {};
}
