#include "db/backup.h"

namespace {

// A file: URI of `path`, every byte outside the unreserved set percent-encoded.
std::string file_uri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file:";
  for (unsigned char c : path) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

DbResult<Conn> open_with(const std::string& name, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_EXRESCODE, nullptr);
  Conn conn(raw);
  if (rc != SQLITE_OK)
    return std::unexpected(raw ? db_errmsg(raw) : std::string(sqlite3_errstr(rc)));
  sqlite3_busy_timeout(raw, 5000);
  return conn;
}

DbResult<> quick_check(sqlite3* c) {
  auto st = Stmt::prepare(c, "PRAGMA quick_check");
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(std::string("quick_check returned nothing"));
  std::string first = st->col_text(0);
  if (first != "ok") return std::unexpected(first);
  return {};
}

}  // namespace

DbResult<Conn> open_checked_snapshot(const std::string& path) {
  auto conn = open_with(file_uri(path) + "?mode=ro&immutable=1",
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!conn) return conn;
  if (auto r = quick_check(conn->get()); !r) return std::unexpected(r.error());
  return conn;
}

DbResult<> check_db_file(const std::string& path) {
  auto conn = open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!conn) return std::unexpected(conn.error());
  return quick_check(conn->get());
}

DbResult<> copy_db_content(sqlite3* src, sqlite3* dest) {
  sqlite3_backup* b = sqlite3_backup_init(dest, "main", src, "main");
  if (!b) return std::unexpected(db_errmsg(dest));
  int rc = sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) return std::unexpected(db_errmsg(dest));
  return {};
}
