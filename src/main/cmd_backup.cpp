// backup_db, list_backups and restore_backup. A restore checks a copy of the chosen file first,
// keeps a safety copy of the current database, then closes the open connection and renames the
// checked copy into place.
#include <filesystem>

#include "db/backup.h"
#include "db/checkout.h"
#include "db/db.h"
#include "main/accounts.h"
#include "main/backups.h"
#include "main/commands.h"
#include "main/record_json.h"

namespace fs = std::filesystem;

namespace {
const char* kBadName = "文件名不合法";
}

CmdResult cmd_backup_db(App& app, const Args& a) {
  auto tag = a.opt_str("tag");
  if (!tag) return std::unexpected(tag.error());
  auto dir = app_data_dir(app);
  if (!dir) return std::unexpected(dir.error());
  std::string folder = backups_dir(*dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());

  auto lk = lock_db(app.db);
  if (!lk) return std::unexpected(lk.error());
  std::optional<std::string> cur = kv_get(lk->conn(), "db_path");
  (void)exec_sql(lk->conn(), "PRAGMA wal_checkpoint(TRUNCATE);");
  lk->unlock();
  if (!cur || cur->empty() || !fs::exists(*cur, ec))
    return std::unexpected(std::string("还没有本地数据可以备份"));

  std::string name = backup_file_name(*tag, backup_secs(app.clock));
  if (!is_plain_name(name)) return std::unexpected(std::string(kBadName));
  std::string path = (fs::path(folder) / name).string();

  auto copy_lk = lock_db(app.db);
  if (!copy_lk) return std::unexpected(copy_lk.error());
  auto r = backup_to(copy_lk->conn(), path);
  copy_lk->unlock();
  if (!r) return std::unexpected("备份失败：" + r.error());

  uint64_t size = fs::file_size(path, ec);
  if (ec) return std::unexpected(ec.message());
  std::string out;
  write_backup_item(out, BackupItem{name, size, backup_secs(app.clock)});
  return out;
}

CmdResult cmd_list_backups(App& app, const Args&) {
  auto dir = app_data_dir(app);
  if (!dir) return std::unexpected(dir.error());
  return reply_list(list_backup_items(backups_dir(*dir)), 64);
}

CmdResult cmd_restore_backup(App& app, const Args& a) {
  auto file = a.str("file");
  if (!file) return std::unexpected(file.error());
  if (!is_plain_name(*file)) return std::unexpected(std::string(kBadName));
  auto dir = app_data_dir(app);
  if (!dir) return std::unexpected(dir.error());
  std::string folder = backups_dir(*dir);
  std::string src = (fs::path(folder) / *file).string();
  std::error_code ec;
  // "" and "." name the folder itself, which is no backup.
  if (file->empty() || *file == "." || !fs::exists(src, ec) || fs::is_directory(src, ec))
    return std::unexpected(std::string("找不到这个备份文件"));

  // Held to the end: the old connection is closed before its file is replaced, so neither it nor
  // its log can write into the restored database.
  auto lk = lock_db(app.db);
  if (!lk) return std::unexpected(lk.error());
  std::string uid = kv_get(lk->conn(), "owner_uid").value_or("");
  std::string name = kv_get(lk->conn(), "owner_name").value_or("");
  std::optional<std::string> cur = kv_get(lk->conn(), "db_path");
  auto greatest = greatest_order_id(lk->conn());
  if (!greatest) return std::unexpected("恢复失败：" + greatest.error());
  std::string target = db_path_for(*dir, uid);
  std::string staged = target + ".part";

  // Nothing is touched unless the chosen file is a sound database of the store.
  auto st = stage_backup_copy(
      src, staged, {{"db_path", path_text(target)}, {"owner_uid", uid}, {"owner_name", name}},
      *greatest);
  if (!st) return std::unexpected("恢复失败：" + st.error());

  if (cur && !cur->empty() && fs::exists(*cur, ec)) {
    std::string safety = "before-restore-" + std::to_string(backup_secs(app.clock)) + ".db";
    auto r = backup_to(lk->conn(), (fs::path(folder) / safety).string());
    // Without a safety copy the current data could not be got back: refuse.
    if (!r) {
      fs::remove(staged, ec);
      return std::unexpected("恢复失败：" + r.error());
    }
  }

  auto conn = replace_open_db(lk->db(), staged, target);
  if (!conn) return std::unexpected(conn.error());
  lk->db().conn = std::move(*conn);
  lk->unlock();
  return reply_acc_info(build_acc_info(*dir, uid, name, true));
}
