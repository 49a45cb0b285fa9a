// Printer settings, ports, test page, cash drawer and receipts. The printing commands read what
// they print under the Db lock, then hand the printer output to the printing worker: a slow or
// silent printer holds neither the window nor Db, and printouts go out in the order of the calls.
#include <algorithm>
#include <exception>

#include "db/queries.h"
#include "json/json_write.h"
#include "main/commands.h"
#include "print/escpos.h"
#include "print/print_job.h"
#include "print/printer_cfg.h"
#include "print/transport.h"

namespace {
// Runs `io` on the printing worker and answers on the event loop.
void print_later(App& app, std::function<Status(const SendLimits&)> io, ReplyFn reply) {
  app.printing.post(
      [&app, io = std::move(io), reply = std::move(reply)](const std::atomic<bool>& stop) {
        SendLimits limits;
        limits.stop = &stop;
        CmdResult r;
        try {
          r = null_or(io(limits));
        } catch (const std::exception& e) {
          r = std::unexpected(std::string("internal error: ") + e.what());
        }
        on_loop(app, [reply, r = std::move(r)] { reply(r); });
      });
}

[[nodiscard]] Result<PrinterCfg> printer_cfg(App& app) {
  auto lk = lock_db(app.db);
  if (!lk) return std::unexpected(lk.error());
  return load_printer_cfg(lk->conn());
}
}  // namespace

CmdResult cmd_get_printer(App& app, const Args&) {
  auto lk = lock_db(app.db);
  if (!lk) return std::unexpected(lk.error());
  PrinterCfg cfg = load_printer_cfg(lk->conn());
  lk->unlock();
  return write_printer_cfg(cfg);
}

CmdResult cmd_set_printer(App& app, const Args& a) {
  auto cfg = a.record<PrinterCfg>("cfg", read_printer_cfg);
  if (!cfg) return std::unexpected(cfg.error());
  return null_or(with_db(
      app.db, [&](sqlite3* c) { return kv_set(c, "printer_cfg", write_printer_cfg(*cfg)); }));
}

CmdResult cmd_list_ports(App&, const Args&) {
  std::string out;
  ArrWriter arr(out);
  for (const std::string& p : list_ports()) write_str(arr.item(), p);
  arr.close();
  return out;
}

void cmd_print_test(App& app, const Args&, ReplyFn reply) {
  auto cfg = printer_cfg(app);
  if (!cfg) return reply(std::unexpected(cfg.error()));
  print_later(
      app,
      [cfg = std::move(*cfg), now = now_str(app.clock)](const SendLimits& l) {
        return print_test_page(cfg, now, l);
      },
      std::move(reply));
}

void cmd_open_drawer(App& app, const Args&, ReplyFn reply) {
  auto cfg = printer_cfg(app);
  if (!cfg) return reply(std::unexpected(cfg.error()));
  print_later(
      app,
      [cfg = std::move(*cfg)](const SendLimits& l) {
        return send_to_printer(cfg, drawer_pulse(), l);
      },
      std::move(reply));
}

void cmd_print_receipt(App& app, const Args& a, ReplyFn reply) {
  auto client_no = a.str("clientNo");
  if (!client_no) return reply(std::unexpected(client_no.error()));
  auto lk = lock_db(app.db);
  if (!lk) return reply(std::unexpected(lk.error()));
  PrinterCfg cfg = load_printer_cfg(lk->conn());
  // What was stored prints, never what a page sends; only the 500 newest orders are looked at.
  auto rows = query_orders(lk->conn(), 500, false);
  lk->unlock();
  if (!rows) return reply(std::unexpected(rows.error()));
  auto order = std::ranges::find(*rows, *client_no, &OrderRow::client_no);
  if (order == rows->end()) return reply(std::unexpected("未找到订单 " + *client_no));
  print_later(
      app,
      [order = std::move(*order), cfg = std::move(cfg)](const SendLimits& l) {
        return print_order_receipt(order, cfg, l);
      },
      std::move(reply));
}
