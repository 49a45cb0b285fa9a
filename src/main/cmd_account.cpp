// account_info and switch_account. The database is never opened while Db is held: a switch takes
// the lock in three short spells (read and checkpoint, guest copy, swap).
#include <filesystem>

#include "db/backup.h"
#include "db/db.h"
#include "db/demo.h"
#include "main/accounts.h"
#include "main/commands.h"
#include "main/log.h"
#include "main/record_json.h"

namespace fs = std::filesystem;

CmdResult cmd_account_info(App& app, const Args&) {
  auto dir = app_data_dir(app);
  if (!dir) return std::unexpected(dir.error());
  Active active = read_active(*dir);
  auto lk = lock_db(app.db);
  if (!lk) return std::unexpected(lk.error());
  std::string uid = kv_get(lk->conn(), "owner_uid").value_or(active.uid);
  std::string name = kv_get(lk->conn(), "owner_name").value_or(active.name);
  std::string out = reply_acc_info(build_acc_info(*dir, uid, name, false));
  lk->unlock();
  return out;
}

CmdResult cmd_switch_account(App& app, const Args& a) {
  auto uid_arg = a.str("uid");
  if (!uid_arg) return std::unexpected(uid_arg.error());
  auto name_arg = a.opt_str("name");
  if (!name_arg) return std::unexpected(name_arg.error());
  const std::string& uid = *uid_arg;
  std::string name = name_arg->value_or("");
  // What start-up would refuse to read back is not stored.
  if (!fits_active(uid, name)) return std::unexpected(std::string("切换账号失败：账号信息过长"));

  auto dir = app_data_dir(app);
  if (!dir) return std::unexpected(dir.error());
  std::string target = db_path_for(*dir, uid);
  std::string target_text = path_text(target);

  auto lk = lock_db(app.db);
  if (!lk) return std::unexpected(lk.error());
  std::string cur = kv_get(lk->conn(), "db_path").value_or("");
  if (cur == target_text) {
    (void)kv_set(lk->conn(), "owner_uid", uid);
    (void)kv_set(lk->conn(), "owner_name", name);
    lk->unlock();
    write_active(*dir, Active{uid, name});
    return reply_acc_info(build_acc_info(*dir, uid, name, false));
  }
  (void)exec_sql(lk->conn(), "PRAGMA wal_checkpoint(TRUNCATE);");
  lk->unlock();

  // The guest's data go with the first account signed in on this machine; the guest keeps its copy.
  std::error_code ec;
  std::string guest_text = path_text(db_path_for(*dir, ""));
  if (!cur.empty() && cur == guest_text && fs::exists(cur, ec) && !fs::exists(target, ec)) {
    auto copy_lk = lock_db(app.db);
    if (!copy_lk) return std::unexpected(copy_lk.error());
    if (auto r = backup_to(copy_lk->conn(), target))
      log_line("本机数据已归到账号 " + uid);
    else
      log_line("复制到账号库失败：" + r.error());
    copy_lk->unlock();
  }

  // A file this call made and could not open would count as the account's database from then
  // on, and the guest's data would never reach it.
  bool existed = fs::exists(target, ec);
  auto conn = open_db(target);
  if (!conn) {
    if (!existed) {
      fs::remove(target, ec);
      remove_db_companions(target);
    }
    return std::unexpected("切换账号失败：" + conn.error());
  }
  (void)kv_set(conn->get(), "db_path", target_text);
  (void)kv_set(conn->get(), "owner_uid", uid);
  (void)kv_set(conn->get(), "owner_name", name);
  if (is_guest_uid(uid)) (void)seed_demo(conn->get(), app.clock);

  if (auto r = swap_connection(app.db, std::move(*conn)); !r) return std::unexpected(r.error());
  write_active(*dir, Active{uid, name});
  return reply_acc_info(build_acc_info(*dir, uid, name, true));
}
