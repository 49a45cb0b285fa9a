// Printer settings, ports, test page, cash drawer and receipts. The printing commands hold the Db
// lock until the last byte has reached the printer (or failed), so no other command interleaves.
#include "db/queries.h"
#include "json/json_write.h"
#include "main/commands.h"
#include "print/escpos.h"
#include "print/print_job.h"
#include "print/printer_cfg.h"
#include "print/transport.h"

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

CmdResult cmd_print_test(App& app, const Args&) {
  return null_or(with_db(app.db, [&](sqlite3* c) {
    return print_test_page(load_printer_cfg(c), now_str(app.clock));
  }));
}

CmdResult cmd_open_drawer(App& app, const Args&) {
  return null_or(with_db(
      app.db, [&](sqlite3* c) { return send_to_printer(load_printer_cfg(c), drawer_pulse()); }));
}

CmdResult cmd_print_receipt(App& app, const Args& a) {
  auto client_no = a.str("clientNo");
  if (!client_no) return std::unexpected(client_no.error());
  auto lk = lock_db(app.db);
  if (!lk) return std::unexpected(lk.error());
  PrinterCfg cfg = load_printer_cfg(lk->conn());
  // What was stored prints, never what a page sends; only the 500 newest orders are looked at.
  auto rows = query_orders(lk->conn(), 500, false);
  if (!rows) return std::unexpected(rows.error());
  const OrderRow* order = nullptr;
  for (const OrderRow& r : *rows)
    if (r.client_no == *client_no) {
      order = &r;
      break;
    }
  if (!order) return std::unexpected("未找到订单 " + *client_no);
  auto printed = print_order_receipt(*order, cfg);
  lk->unlock();
  return null_or(std::move(printed));
}
