/*
 * Finds the per-account files under the application's data directory and manages them. Account
 * uids map to database file names. The active account lives in a small JSON file that is written
 * under a temporary name and renamed into place. Legacy or restored databases are moved into
 * position together with their "-wal" and "-shm" companions. Most filesystem failures land in
 * error_code values and are absorbed rather than thrown.
 */
#include "main/accounts.h"

#include "main/app_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "db/backup.h"
#include "json/json_read.h"
#include "json/json_value.h"
#include "json/json_write.h"
#include "json/utf8.h"
#include "main/file_read.h"
#include "main/log.h"

namespace fs = std::filesystem;

Result<std::string> resolve_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative value is to be ignored, as if unset.
  if (xdg && xdg[0] == '/') return (fs::path(xdg) / app_config::kIdentifier).string();
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0')
    return (fs::path(home) / ".local/share" / app_config::kIdentifier).string();
  return std::unexpected(std::string("neither XDG_DATA_HOME nor HOME is set"));
}

Result<std::string> app_data_dir(const App& app) {
  if (!app.data_dir.empty()) return app.data_dir;
  return resolve_data_dir();
}

// Trimmed "Ann Lee!" gives "Ann_Lee_". Each code point, not each byte, counts toward the
// 40-character cap and becomes one '_' unless it is an ASCII letter, digit or hyphen. So "é" (two
// bytes) gives one '_', and each ill-formed byte gives its own '_'. Distinct uids can share a key.
std::string account_key(std::string_view uid) {
  std::string_view t = trim_ws(uid);
  if (t.empty()) return "guest";
  std::string key;
  size_t chars = 0;
  for (size_t i = 0; i < t.size() && chars < 40; ++chars) {
    size_t n = utf8_seq_len(t, i);
    unsigned char c = static_cast<unsigned char>(t[i]);
    bool keep = n == 1 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-');
    key.push_back(keep ? static_cast<char>(c) : '_');
    i += n == 0 ? 1 : n;
  }
  return key;
}

bool is_guest_uid(std::string_view uid) {
  std::string_view t = trim_ws(uid);
  return t.empty() || t == "guest";
}

std::string db_path_for(const std::string& data_dir, std::string_view uid) {
  return (fs::path(data_dir) / "data" / (account_key(uid) + ".db")).string();
}

std::string active_file_path(const std::string& data_dir) {
  return (fs::path(data_dir) / "active.json").string();
}

std::string backups_dir(const std::string& data_dir) {
  return (fs::path(data_dir) / "backups").string();
}

bool fits_active(std::string_view uid, std::string_view name) {
  return uid.size() <= kUidCap && name.size() <= kNameCap;
}

std::string path_text(const std::string& path) {
  return utf8_lossy(path);
}

// Every failure gives a default Active: a missing or oversized file, invalid UTF-8, bad JSON, a
// missing or repeated field, or values over the caps. AsWritten keeps repeated keys so that
// read_record refuses them.
Active read_active(const std::string& data_dir) {
  auto text = read_regular_file(active_file_path(data_dir), kActiveFileCap);
  if (!text || !utf8_valid(*text)) return {};
  auto v = parse_json(*text, KeyOrder::AsWritten);
  if (!v) return {};
  Active a;
  const FieldSpec fields[] = {{"uid", true, field_string(a.uid)},
                              {"name", true, field_string(a.name)}};
  if (!read_record(v->root(), "Active", fields) || !fits_active(a.uid, a.name)) return {};
  return a;
}

void write_active(const std::string& data_dir, const Active& a) {
  std::string text;
  ObjWriter o(text);
  write_str(o.key("uid"), a.uid);
  write_str(o.key("name"), a.name);
  o.close();

  std::string path = active_file_path(data_dir);
  std::string tmp = path + ".tmp";
  // The text goes to a temporary file, is synced and closed, and only then is renamed over
  // active.json. Readers therefore see either the whole old file or the whole new one. On any
  // failure, including a short write, the temporary file is removed.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (ok) fs::rename(tmp, path, ec);
  if (!ok || ec) fs::remove(tmp, ec);
}

AccInfo build_acc_info(const std::string& data_dir, std::string_view uid, std::string_view name,
                       bool switched) {
  std::string path = db_path_for(data_dir, uid);
  std::error_code ec;
  // A missing database file reports size 0.
  uint64_t size = fs::file_size(path, ec);
  return AccInfo{std::string(uid), std::string(name), path_text(path),
                 ec ? 0 : size,    is_guest_uid(uid), switched};
}

namespace {

const char* const kCompanions[] = {"", "-wal", "-shm"};

void remove_db_files(const std::string& path) {
  std::error_code ec;
  for (const char* s : kCompanions) fs::remove(path + s, ec);
}

// Raw copies of the old files, each through a temporary name; false when one failed.
bool copy_files(const std::string& from, const std::string& to) {
  // Two phases. Every existing file is first copied to a ".part" name. Only if all copies
  // succeeded are they renamed into place; otherwise every ".part" file is removed.
  std::error_code ec;
  bool ok = true;
  for (const char* s : kCompanions) {
    if (!fs::exists(from + s, ec)) continue;
    fs::copy_file(from + s, to + s + ".part", fs::copy_options::overwrite_existing, ec);
    if (ec) ok = false;
  }
  for (const char* s : kCompanions) {
    if (!fs::exists(to + s + ".part", ec)) continue;
    if (ok) fs::rename(to + s + ".part", to + s, ec);
    if (!ok || ec) {
      ok = false;
      fs::remove(to + s + ".part", ec);
    }
  }
  return ok;
}

}  // namespace

void remove_stale_parts(const std::string& data_dir) {
  for (const char* sub : {"data", "backups"}) {
    std::error_code ec;
    fs::directory_iterator it(fs::path(data_dir) / sub, ec), end;
    std::vector<fs::path> stale;
    for (; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      // These suffixes cover the ".part" names that copy_files and replace_open_db leave behind
      // when interrupted.
      bool part = name.ends_with(".db.part") || name.ends_with(".part-journal") ||
                  name.ends_with(".part-wal") || name.ends_with(".part-shm");
      if (part && !it->is_directory(ec)) stale.push_back(it->path());
    }
    for (const fs::path& p : stale) fs::remove(p, ec);
  }
}

void migrate_legacy_db(const std::string& data_dir, const std::string& account_db) {
  std::string legacy = (fs::path(data_dir) / "tillvane.db").string();
  std::string archive = (fs::path(data_dir) / "tillvane.legacy.db").string();
  std::error_code ec;
  // An existing account database means migration already happened, so it runs at most once per
  // target.
  if (fs::exists(account_db, ec)) return;

  bool copied = false;
  if (auto old = open_db(legacy)) copied = backup_to(old->get(), account_db).has_value();
  // The library's backup is tried first, then a raw file copy. When both fail, any partial target
  // is removed.
  if (!copied && !copy_files(legacy, account_db)) remove_db_files(account_db);
  if (!fs::exists(account_db, ec)) return;
  // The old files stay where they are unless the copy is a sound database.
  if (!check_db_file(account_db)) {
    remove_db_files(account_db);
    return;
  }

  // Any earlier archive files are replaced by the newly archived legacy files.
  for (const char* s : kCompanions) {
    if (!fs::exists(legacy + s, ec)) continue;
    if (fs::exists(archive + s, ec)) fs::remove(archive + s, ec);
    fs::rename(legacy + s, archive + s, ec);
  }
  log_line("老库已并入 " + path_text(account_db) + "，原文件归档为 tillvane.legacy.db");
}

Result<Conn> replace_open_db(Db& db, const std::string& staged, const std::string& target) {
  std::error_code ec;
  const char* open_name = db.conn ? sqlite3_db_filename(db.conn.get(), "main") : nullptr;
  std::string previous = open_name ? open_name : "";
  // The WAL is checkpointed and the connection closed so that the target file can be renamed over.
  if (db.conn) (void)exec_sql(db.conn.get(), "PRAGMA wal_checkpoint(TRUNCATE);");
  db.conn.reset();

  // A second name for the file being replaced, so a failed open can put it back.
  std::string keep = target + ".old.db.part";
  fs::remove(keep, ec);
  bool kept = false;
  if (fs::exists(target, ec)) {
    // The hard link keeps the old database reachable after the rename, so back_out can restore it.
    fs::create_hard_link(target, keep, ec);
    kept = !ec;
  }
  // back_out removes the staged file and puts the linked old database back if the target had been
  // replaced. It then reopens the previous path. If there was none, or the reopen fails, db is
  // marked poisoned.
  auto back_out = [&](std::string err, bool placed) -> Result<Conn> {
    std::error_code e;
    fs::remove(staged, e);
    if (placed && kept) {
      remove_db_companions(target);
      fs::rename(keep, target, e);
    }
    if (!previous.empty())
      if (auto old = open_db(previous)) {
        db.conn = std::move(*old);
        return std::unexpected(err);
      }
    db.poisoned = true;
    return std::unexpected(err);
  };

  fs::rename(staged, target, ec);
  if (ec) {
    if (kept) fs::remove(keep, ec);
    return back_out("恢复失败：" + ec.message(), false);
  }
  // The target's companion files are removed before the new database is opened.
  remove_db_companions(target);
  auto conn = open_db(target);
  if (!conn) return back_out("恢复后打开失败：" + conn.error(), true);
  if (kept) fs::remove(keep, ec);
  return conn;
}

Status swap_connection(Db& db, Conn conn) {
  auto lk = lock_db(db);
  if (!lk) return std::unexpected(lk.error());  // conn is closed on the way out
  Conn old = std::exchange(db.conn, std::move(conn));
  // The old connection is closed while the lock is still held.
  old.reset();
  return {};
}
