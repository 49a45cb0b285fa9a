// A print from text to paper: lay out, build the document, deliver it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/order.h"
#include "json/result.h"
#include "print/printer_cfg.h"
#include "print/transport.h"

// The test page, sent once whatever `copies` says. `now` is the local time text.
[[nodiscard]] Status print_test_page(const PrinterCfg& cfg, std::string_view now,
                                     const SendLimits& limits = {});

// copies clamped to 1..3.
int64_t receipt_copies(int64_t copies);
// The receipt of a stored order, one delivery per copy; the first failure stops the rest.
[[nodiscard]] Status print_order_receipt(const OrderRow& order, const PrinterCfg& cfg,
                                         const SendLimits& limits = {});
