// app_info, device_no and checkout.
#include "db/checkout.h"
#include "json/json_write.h"
#include "main/app_config.h"
#include "main/commands.h"
#include "main/record_json.h"

// Reads the device number and the stored db_path under one lock. It unlocks before building the
// reply object, which holds device_no, db_path (empty when the key is unset) and version.
CmdResult cmd_app_info(App& app, const Args&) {
  auto lk = lock_db(app.db);
  if (!lk) return std::unexpected(lk.error());
  auto dev = ensure_device_no(lk->conn(), app.clock);
  if (!dev) return std::unexpected(dev.error());
  std::string db_path = kv_get(lk->conn(), "db_path").value_or("");
  lk->unlock();
  std::string out;
  ObjWriter o(out);
  write_str(o.key("device_no"), *dev);
  write_str(o.key("db_path"), db_path);
  write_str(o.key("version"), app_config::kVersion);
  o.close();
  return out;
}

CmdResult cmd_device_no(App& app, const Args&) {
  auto lk = lock_db(app.db);
  if (!lk) return std::unexpected(lk.error());
  auto dev = ensure_device_no(lk->conn(), app.clock);
  if (!dev) return std::unexpected(dev.error());
  // The lock is released before writing, because the reply is just the device number as a JSON
  // string and needs no database.
  lk->unlock();
  std::string out;
  write_str(out, *dev);
  return out;
}

CmdResult cmd_checkout(App& app, const Args& a) {
  // The request is decoded before any database work, so a malformed req leaves the store untouched
  // and returns the wrapped error.
  auto req = a.record<CheckoutReq>("req", read_checkout_req);
  if (!req) return std::unexpected(req.error());
  auto row = with_db(app.db, [&](sqlite3* c) { return checkout(c, *req, app.clock); });
  if (!row) return std::unexpected(row.error());
  std::string out;
  out.reserve(128);
  write_order_row(out, *row);
  return out;
}
