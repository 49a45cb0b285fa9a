// Delivery of a document to the printer named by the configuration: a port device written as a
// file, or a network printer over TCP. Never hangs: connects and writes have time-outs.
#pragma once
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.h"
#include "print/printer_cfg.h"

struct SendLimits {
  std::chrono::milliseconds connect{3000};  // per address tried
  std::chrono::milliseconds write{10000};   // a write that makes no progress this long fails
  const std::atomic<bool>* stop = nullptr;  // once set, a connect or write under way gives up
};

// The local path of a port target: the Windows port names `\\.\USB001`..`\\.\USB003` and
// `\\.\LPT1` (or `LPT1`) name /dev/usb/lp0..lp2 and /dev/lp0; anything else is the path as given.
std::string port_device_path(std::string_view target);

// Succeeds when every byte was handed over; otherwise the error text for the page.
[[nodiscard]] Status send_to_printer(const PrinterCfg& cfg, std::string_view bytes,
                                     const SendLimits& limits = {});

// The port names that open for writing, in probe order; `\\.\USB001` alone when none does.
std::vector<std::string> list_ports();
