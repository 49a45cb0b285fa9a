/*
 * Runs the store part of start-up in a fixed order: folder, stale parts, account path, legacy
 * move, open, owner keys, guest seeding, then the hand-over to Db.
 */
#include "main/startup.h"

#include <filesystem>
#include <mutex>

#include "db/db.h"
#include "db/demo.h"
#include "json/utf8.h"
#include "main/accounts.h"
#include "main/log.h"

namespace fs = std::filesystem;

Status setup_store(App& app, const std::optional<std::string>& data_dir) {
  std::string dir;
  if (data_dir) {
    std::error_code ec;
    fs::path abs = fs::absolute(*data_dir, ec);
    // A relative folder is made absolute; if that fails, the given text is kept as it is.
    dir = ec ? *data_dir : abs.string();
  } else {
    auto r = resolve_data_dir();
    if (!r) return std::unexpected("无法获取应用数据目录: " + r.error());
    dir = *r;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  remove_stale_parts(dir);

  Active active = read_active(dir);
  std::string path = db_path_for(dir, active.uid);
  // The legacy tillvane.db moves only when the account's file does not exist yet.
  if (!fs::exists(path, ec) && fs::exists(fs::path(dir) / "tillvane.db", ec))
    migrate_legacy_db(dir, path);

  auto conn = open_db(path);
  if (!conn) return std::unexpected("本地库初始化失败: " + conn.error());
  sqlite3* c = conn->get();

  std::string device_no = ensure_device_no(c, app.clock).value_or("ZQV-000000");
  (void)kv_set(c, "db_path", path_text(path));
  (void)kv_set(c, "owner_uid", active.uid);
  (void)kv_set(c, "owner_name", active.name);

  // A blank or whitespace-only uid is the guest, whose database gets the demonstration data.
  if (trim_ws(active.uid).empty()) {
    auto seeded = seed_demo(c, app.clock);
    if (!seeded)
      log_line("演示数据写入失败：" + seeded.error());
    else if (*seeded)
      log_line("已写入演示商品与会员");
  }

  log_line("本地库 " + path_text(path) + " 账号 " +
           (active.uid.empty() ? std::string("未登录") : active.uid) + " 设备号 " + device_no);

  // Db's mutex is taken only for the hand-over, after all other work is done.
  std::lock_guard lk(app.db.mu);
  app.db.conn = std::move(*conn);
  app.data_dir = dir;
  return {};
}
